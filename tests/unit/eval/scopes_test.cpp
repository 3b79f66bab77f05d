// Local scopes of `local` statements and function parameters, and the
// built-ins that look up variables by number or name (pd_sym, ud_sym) and
// report a value's type (e_type).
#include "unit/eval/cases.h"

namespace orvik::test {

TEST(Scopes, Locals) {
    expect_cases({
        {"BEGIN { x = \"g\"; { local x; x = \"l\"; print x; } print x; }", "l\ng\n"},
        {"BEGIN { for (i = 0; i < 3; i++) { local c; c++; print c; } }", "1\n1\n1\n"},
        {"BEGIN { { local a = 2, b; print a, \"[\" b \"]\"; } }", "2 []\n"},
        {"BEGIN { { local t; t[1] = 5; print t[1]; } print \"[\" t[1] \"]\"; }", "5\n[]\n"},
        {"BEGIN { { local a = 1; { local a = 2; print a; } print a; } }", "2\n1\n"},
        {"function f(p) { { local q = p * 2; return q + 1; } } BEGIN { print f(3), f(4); }",
         "7 9\n"},
        // A loop left by break closes the scopes of the blocks it leaves.
        {"function f() { while (1) { local z; break; } return 1; } BEGIN { print f() + f(); }",
         "2\n"},
    });
}

TEST(Scopes, SymbolBuiltins) {
    expect_cases({
        {"BEGIN { print pd_sym(1, v), v; w = \"x\"; print \"[\" pd_sym(57, w) \"]\", \"[\" w \"]\"; }",
         "0 RLENGTH\n[] []\n"},
        {"BEGIN { first = 42; print ud_sym(1, nm), nm; }", "42 first\n"},
        {"BEGIN { print \"[\" ud_sym(\"NR\") \"]\", pd_sym(\"NR\"); }", "[] 0\n"},
        {"BEGIN { pd_sym(\"OFS\") = \"-\"; print 1, 2; }", "1-2\n"},
        {"function f(p) { return pd_sym(\"p\"); } BEGIN { print f(7); }", "7\n"},
        {"BEGIN { print e_type(x), e_type(12), e_type(1.5), e_type(\"s\"), e_type('c'), e_type(/r/), e_type($1); }",
         "0 4 5 2 3 1 2\n", "12"},
    });
}

}  // namespace orvik::test
