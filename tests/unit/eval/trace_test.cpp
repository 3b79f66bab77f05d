// The statement trace: which statements TRACE selects (any non-zero number,
// a keyword, a regular expression), the exact lines with the value and the
// context, and the lines for function calls.
#include "unit/eval/cases.h"

namespace orvik::test {

namespace {

void expect_trace(const std::string& utility, const std::string& err, const std::string& out = "") {
    Outcome r = run_utility(utility);
    EXPECT_EQ(r.err, err) << utility;
    EXPECT_EQ(r.out, out) << utility;
    EXPECT_EQ(r.status, 0) << utility;
}

std::string lines(const std::string& keyword, const std::string& value) {
    return "Stmt Trace: " + keyword + "\nStmt Value: " + value + "\nAction File: Command_Line\n";
}

}  // namespace

TEST(Trace, Selection) {
    expect_trace("BEGIN { TRACE = 1; x = 2; if (x) y = 1; while (x--) ; }",
                 lines("if", "2") + lines("while", "2") + lines("while", "1") + lines("while", "0"));
    expect_trace("BEGIN { TRACE = \"while\"; x = 1; if (x) y = 1; while (x--) ; for (;y;) y = 0; }",
                 lines("while", "1") + lines("while", "0"));
    expect_trace("BEGIN { TRACE = /^for$/; for (i = 0; i < 2; i++) ; print \"done\"; }",
                 lines("for", "1") + lines("for", "1") + lines("for", "0"), "done\n");
    expect_trace("BEGIN { TRACE = 0; if (1) x = 1; TRACE = \"\"; if (1) x = 2; }", "");
}

TEST(Trace, StatementValues) {
    expect_trace("BEGIN { a[\"k\"]; TRACE = 1; for (v in a) ; }", lines("for", "k"));
    expect_trace("BEGIN { TRACE = \"switch\"; switch (\"s\" 1) { default: ; } }", lines("switch", "s1"));
    // do shows the previous pass's condition, none on the first pass.
    expect_trace("BEGIN { TRACE = \"do\"; do i++; while (i < 2); }", lines("do", "") + lines("do", "1"));
}

TEST(Trace, FunctionCalls) {
    expect_trace("BEGIN { TRACE = \"function_b\"; print \"x\"; }", lines("function_b", "print"), "x\n");
    expect_trace("function f() { return 1; } BEGIN { TRACE = \"function_u\"; y = f(); }",
                 lines("function_u", "f"));
}

TEST(Trace, LineOfTheStatement) {
    Outcome r = run_utility("BEGIN {\n  TRACE = 1;\n  x = 1;\n  if (x) y = 1;\n}");
    EXPECT_EQ(r.err,
              "Stmt Trace: if\nStmt Value: 1\nAction File: Command_Line\nAction File Line: 4\n");
}

}  // namespace orvik::test
