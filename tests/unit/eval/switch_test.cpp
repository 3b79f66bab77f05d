// switch: the first pass over the labels with fall-through, the second pass
// for default, how a case value is compared by its type, break and continue,
// and the variables a regular-expression label sets.
#include "unit/eval/cases.h"

namespace orvik::test {

TEST(Switch, FallThroughAndDefault) {
    const char* body =
        " { case 1: print \"one\"; default: print \"def\"; case 2: print \"two\"; } }";
    expect_cases({
        {(std::string("BEGIN { switch (1)") + body).c_str(), "one\ndef\ntwo\n"},
        {(std::string("BEGIN { switch (3)") + body).c_str(), "def\ntwo\n"},
        {"BEGIN { switch (1) { default: print \"def\"; case 1: print \"one\"; } }", "one\n"},
        {"BEGIN { switch (2) { case 1: print \"one\"; break; case 2: print \"two\"; break;"
         " default: print \"def\"; } print \"end\"; }",
         "two\nend\n"},
        {"BEGIN { switch (5) { case 1: print \"one\"; } print \"none\"; }", "none\n"},
    });
}

TEST(Switch, CaseValues) {
    expect_cases({
        {"BEGIN { switch (2) { case 2.0: print \"float\"; } }", "float\n"},
        {"BEGIN { switch (\"a\") { case 'a': print \"char\"; } }", "char\n"},
        {"BEGIN { switch (\"10\") { case 10: print \"int\"; } switch (10) { case \"10\": print \"str\"; } }",
         "int\nstr\n"},
        {"BEGIN { switch (\"HeLLo\") { case \"hello\": print \"exact\"; } IGNORECASE = 1;"
         " switch (\"HeLLo\") { case \"hello\": print \"icase\"; } }",
         "icase\n"},
        {"BEGIN { switch (\"hello\") { case /l+/: print CSTART, CLENGTH; } }", "3 2\n"},
        {"BEGIN { CSTART = 9; switch (\"abc\") { case /z/: print \"no\"; default: print CSTART, CLENGTH; } }",
         "0 0\n"},
    });
}

TEST(Switch, BreakAndContinue) {
    expect_cases({
        // break ends the switch, not the loop around it.
        {"BEGIN { while (i < 3) { i++; switch (i) { case 2: break; default: print i; } } print \"after\", i; }",
         "1\n3\nafter 3\n"},
        // continue ends a label's statements only at the end of the switch body.
        {"BEGIN { while (i < 2) { i++; switch (i) { case 1: continue; print \"rest\"; } print \"end\", i; } }",
         "rest\nend 2\n"},
        // A switch inside a label keeps the outer switch's state.
        {"BEGIN { switch (1) { case 1: switch (2) { case 2: print \"in\"; } case 3: print \"fall\"; } }",
         "in\nfall\n"},
    });
}

}  // namespace orvik::test
