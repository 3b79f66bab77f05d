// Every compile error that Utility text can cause: its number, message, exit
// status and context lines, raised at the point where the text is wrong. Each
// case runs in a child process because a fatal error ends the program.
#include "unit/compiler/helpers.h"

namespace orvik {
namespace {

using namespace testing_support;

// Compiles wrong Utility texts and compares the exit status and the complete error output with
// what is expected. ErrorCase rows go through the one test of CompileErrors, in four suites
// grouped by the part of the language they break. CompileLimits builds longer texts that reach a
// limit and then go past it, and CompileErrorContext compiles files written by temp_file to check
// the file and line in the report. compile() fills global tables such as g_utility and
// g_string_constants, so fresh_compiler() has to come before each compilation; without it one text
// would count towards the limits of the next.
struct ErrorCase {
    const char* text;     // command-line Utility text
    int status;
    const char* report;   // the complete standard error output
};

class CompileErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CompileErrors, ReportAndStatus) {
    const ErrorCase& c = GetParam();
    fresh_compiler();
    // Eq compares the whole text, so a missing context line or a second message fails the case. A
    // plain string would be taken as a regular expression, in which the parentheses and full stops
    // of the messages have a meaning of their own.
    EXPECT_EXIT(compile(c.text), ::testing::ExitedWithCode(c.status),
                ::testing::Eq(std::string(c.report)))
        << c.text;
}

// A macro and not a constant, because adjacent literals are joined at compile time and report is a
// const char*. It is the first context line for command-line text; a few rows put an Action File
// Line after it.
#define CL "Action File: Command_Line\n"

// The status is the first digit of the error number, here 5 throughout. Number formats have codes
// of their own: 1e400 is beyond a double (about 1.8e308) and gives 5742, 4294967296 is one more
// than 32 bits hold and gives 5744, and .5e400, which starts with the point, gives 5746. C++ reads
// the escapes first, so "\\a" reaches the scanner as a backslash and an a.
INSTANTIATE_TEST_SUITE_P(
    Scanner, CompileErrors,
    ::testing::Values(
        ErrorCase{"BEGIN { local length; }", 5, "Error (5680): Local Variable With Reserved Name.\n" CL},
        ErrorCase{"BEGIN { BEGIN; }", 5, "Error (5690): Improper Use of Keyword.\n" CL},
        ErrorCase{"BEGIN { x = vargc; }", 5,
                  "Error (5700): User Function Variable Argument Keyword Outside Of User Function.\n" CL},
        ErrorCase{"function f(a) { return vargv; }", 5,
                  "Error (5710): Variable Argument Keyword In User Function Defined Without Variable "
                  "Number Of Arguments.\n" CL},
        ErrorCase{"BEGIN { x = 1e400; }", 5, "Error (5742): Constant Exceeds Numerical Limits: 1e400\n" CL},
        ErrorCase{"BEGIN { x = 4294967296; }", 5,
                  "Error (5744): Constant Exceeds Numerical Limits: 4294967296\n" CL},
        ErrorCase{"BEGIN { x = .5e400; }", 5, "Error (5746): Constant Exceeds Numerical Limits: .5e400\n" CL},
        ErrorCase{"BEGIN { x = //; }", 5, "Error (5760): Empty Regular Expression.\n" CL},
        ErrorCase{"BEGIN { x = /abc; }", 5, "Error (5770): Regular Expression - No Terminating /.\n" CL},
        ErrorCase{"$0 ~~ \"a\\\nb\" { x; }", 5,
                  "Error (5785): Escape to Continue Quoted Line Not Allowed in Pattern.\n" CL
                  "Action File Line: 1\n"},
        ErrorCase{"BEGIN { x = \"a\\\n", 5, "Error (5788): Unexpected End-of-File While Scanning Utility.\n" CL},
        ErrorCase{"BEGIN { x = \"abc; }", 5, "Error (5790): String Constant - No Terminating \".\n" CL},
        ErrorCase{"BEGIN { x = 'a; }", 5, "Error (5810): Character Constant - No Terminating '.\n" CL},
        ErrorCase{"BEGIN { x = 'ab'; }", 5, "Error (5820): Character Constant Longer Than One Character\n" CL},
        ErrorCase{"BEGIN { x = ...; }", 5, "Error (5830): Lexical Error - Illegal '.'\n" CL},
        ErrorCase{"BEGIN { x = a.b; }", 5, "Error (5830): Lexical Error - Illegal '.'\n" CL},
        ErrorCase{"BEGIN { x = `a; }", 5, "Error (5840): Lexical Error\n" CL},
        ErrorCase{"BEGIN { x = \\a; }", 5, "Error (5840): Lexical Error\n" CL},
        ErrorCase{"BEGIN { x = a\r; }", 5, "Error (5840): Lexical Error\n" CL},
        ErrorCase{"BEGIN { x = \x80; }", 5, "Error (5840): Lexical Error\n" CL}));

// The messages are matched letter for letter, so wording, capitals and the presence of a final
// full stop are part of the check. The kind of mistake in the arguments decides the number:
// getline(5) has a fitting count but no variable and gives 5140, while getline(a, b) has one too
// many and gives 5200.
INSTANTIATE_TEST_SUITE_P(
    Expressions, CompileErrors,
    ::testing::Values(
        ErrorCase{"BEGIN { for (;;) x; }", 5, "Error (5070): Underflow Internal Stack on Scan.\n" CL},
        ErrorCase{"BEGIN { x = substr(a, 1; }", 5, "Error (5080): Missing ')' For Function Call.\n" CL},
        ErrorCase{"BEGIN { x = substr \"x\"; }", 5,
                  "Error (5090): Function Call Without Parenthisized Argument List (substr).\n" CL},
        ErrorCase{"BEGIN { fprint; }", 5, "Error (5100): 'fprint' Function Takes A minimum Of 1 Argument.\n" CL},
        ErrorCase{"BEGIN { printf; }", 5,
                  "Error (5110): printf and 'sprintf' Functions Take A Minimum Of 1 Argument.\n" CL},
        ErrorCase{"BEGIN { x = sprintf(); }", 5,
                  "Error (5110): printf and 'sprintf' Functions Take A Minimum Of 1 Argument.\n" CL},
        ErrorCase{"BEGIN { fprintf(\"x\"); }", 5,
                  "Error (5120): 'fprintf' Function Needs A Minimum of Two Arguments.\n" CL},
        ErrorCase{"BEGIN { fgetline(f, 1); }", 5,
                  "Error (5130): Second Argument Of 'fgetline' Has To Be A Variable.\n" CL},
        ErrorCase{"BEGIN { getline(5); }", 5, "Error (5140): Argument Of 'getline' Has To Be A Variable.\n" CL},
        ErrorCase{"BEGIN { split(s, \"x\"); }", 5,
                  "Error (5150): split Function Needs Variable Name As Second Argument.\n" CL},
        ErrorCase{"BEGIN { rotate(1); }", 5, "Error (5160): 'rotate' Function Needs Variable As Argument.\n" CL},
        ErrorCase{"BEGIN { justify(1, 2, 3); }", 5,
                  "Error (5170): 'justify' Function Needs Variable As First Argument.\n" CL},
        ErrorCase{"BEGIN { pd_sym(1, 2); }", 5,
                  "Error (5180): '[pu]_sym' Function Needs Variable As Second Argument.\n" CL},
        ErrorCase{"BEGIN { x = index(s); }", 5, "Error (5200): Improper Number Of Arguments, index Function.\n" CL},
        ErrorCase{"BEGIN { x = getline(a, b); }", 5,
                  "Error (5200): Improper Number Of Arguments, getline Function.\n" CL},
        ErrorCase{"BEGIN { 1 = a; }", 5, "Error (5210): Need Variable On Left Side Of Assignment.\n" CL},
        ErrorCase{"BEGIN { x = a ? b; }", 5, "Error (5220): Conditional Expression Error - Missing ':'\n" CL},
        ErrorCase{"BEGIN { x = k in 3; }", 5, "Error (5230): 'in' Operator Needs Array As Right Operand\n" CL},
        ErrorCase{"BEGIN { x = (a; }", 5, "Error (5240): Missing ')' in Expression Grouping.\n" CL},
        ErrorCase{"BEGIN { ++3; }", 5, "Error (5250): Pre-Increment/Decrement Operators Need Variable.\n" CL},
        ErrorCase{"BEGIN { x = ); }", 5, "Error (5260): Undefined Symbol.\n" CL},
        ErrorCase{"BEGIN { x = 5[1]; }", 5, "Error (5270): Need Variable for Array Reference\n" CL},
        ErrorCase{"BEGIN { x = a[]; }", 5, "Error (5280): Missing Index For Array\n" CL},
        ErrorCase{"BEGIN { x = a[1; }", 5, "Error (5290): Missing ']' Terminating array index.\n" CL},
        ErrorCase{"BEGIN { 3++; }", 5, "Error (5300): Post-Increment/Decrement Operators Need Variable.\n" CL}));

// The same slip has different numbers by place: while x; lacks its '(' and gives 4010 with status
// 4, but after a do body it gives 5350 with status 5. A switch is not a loop, so a continue inside
// it gives the same 5430 as a break outside one. The two 5540 rows show that a closing brace and
// the end of the text are both reported as the missing ';'.
INSTANTIATE_TEST_SUITE_P(
    Statements, CompileErrors,
    ::testing::Values(
        ErrorCase{"BEGIN { while x; }", 4, "Error (4010): Missing Opening Parenthesis On 'while'.\n" CL},
        ErrorCase{"BEGIN { switch x; }", 4, "Error (4020): Missing Opening Parenthesis On 'switch'.\n" CL},
        ErrorCase{"BEGIN { if x; }", 5, "Error (5310): 'if' Keyword - No Expression To Test.\n" CL},
        ErrorCase{"BEGIN { if (x; }", 5, "Error (5320): 'if' Keyword - No Terminating ')' On Test Expression.\n" CL},
        ErrorCase{"BEGIN { while (x; }", 5,
                  "Error (5330): 'while' Keyword - No Terminating ')' On Test Expression.\n" CL},
        ErrorCase{"BEGIN { do x++; y; }", 5, "Error (5340): Missing 'while' Part Of 'do'.\n" CL},
        ErrorCase{"BEGIN { do while (a) b; while (c); }", 5, "Error (5260): Undefined Symbol.\n" CL},
        ErrorCase{"BEGIN { do x++; while x; }", 5, "Error (5350): Missing '(' On 'while' Part Of 'do'.\n" CL},
        ErrorCase{"BEGIN { do x++; while (x; }", 5, "Error (5360): Missing ')' On 'while' Part Of 'do'.\n" CL},
        ErrorCase{"BEGIN { do x++; while (x) }", 5, "Error (5370): Missing ';' Terminating 'do - while'.\n" CL},
        ErrorCase{"BEGIN { for x; }", 5, "Error (5380): Missing Opening Parenthesis On 'for'.\n" CL},
        ErrorCase{"BEGIN { for (i = 0; i < 3) x; }", 5, "Error (5390): Improper Syntax - 'for' Conditional.\n" CL},
        ErrorCase{"BEGIN { for (i = 0; i < 3; i++ x; }", 5,
                  "Error (5400): Improper Syntax - 'for' Conditional.\n" CL},
        ErrorCase{"BEGIN { for (3 in a) x; }", 5,
                  "Error (5410): 'in' Operator Needs Variable As Left Operand in 'for' Expression.\n" CL},
        ErrorCase{"BEGIN { for (k) x; }", 5, "Error (5420): Improper Syntax - 'for' Conditional.\n" CL},
        ErrorCase{"BEGIN { break; }", 5, "Error (5430): break/continue Keyword Outside Of Loop.\n" CL},
        ErrorCase{"BEGIN { switch (x) { case 1: continue; } }", 5,
                  "Error (5430): break/continue Keyword Outside Of Loop.\n" CL},
        ErrorCase{"BEGIN { return; }", 5, "Error (5440): 'return' Statement Outside Of User Function.\n" CL},
        ErrorCase{"BEGIN { local; }", 5, "Error (5460): No Variables Defined With 'local' Keyword.\n" CL},
        ErrorCase{"BEGIN { switch (x; }", 5, "Error (5470): 'switch' Keyword - No Terminating ')' On Expression.\n" CL},
        ErrorCase{"BEGIN { case 1: x; }", 5, "Error (5480): 'case/default Statement Without Switch Statement.\n" CL},
        ErrorCase{"BEGIN { switch (x) { default: a; default: b; } }", 5,
                  "Error (5490): Multiple 'default' Statements in 'switch'.\n" CL},
        ErrorCase{"BEGIN { switch (x) { case 1 a; } }", 5,
                  "Error (5500): Missing ':' Following Expression On Case Label.\n" CL},
        ErrorCase{"BEGIN { delete 3; }", 5, "Error (5510): Need Variable For 'delete' Reference\n" CL},
        ErrorCase{"BEGIN { deletea a[1]; }", 5, "Error (5520): 'deletea' Statement Variable Cannot Be Indexed.\n" CL},
        ErrorCase{"BEGIN { deletea 3; }", 5, "Error (5530): Need Variable For 'deletea' Reference\n" CL},
        ErrorCase{"BEGIN { x = 1 }", 5, "Error (5540): No ';' Terminating Statement.\n" CL},
        ErrorCase{"BEGIN { x = 1;", 5, "Error (5540): No ';' Terminating Statement.\n" CL}));

INSTANTIATE_TEST_SUITE_P(
    Structure, CompileErrors,
    ::testing::Values(
        ErrorCase{", /b/ { x; }", 3, "Error (3000): Stop pattern without a start\n" CL},
        ErrorCase{"{ x; } , /b/", 3, "Error (3000): Stop pattern without a start\n" CL},
        ErrorCase{"/a/,/b/,/c/", 3, "Error (3010): Already have a stop pattern\n" CL},
        ErrorCase{"BEGIN", 5,
                  "Error (5050): BEGIN/END/NOMATCH/INITIAL/FINAL Patterns or User Function Require An "
                  "Action.\n" CL},
        ErrorCase{"function f(a, b)\n\n{ x; }", 5,
                  "Error (5050): BEGIN/END/NOMATCH/INITIAL/FINAL Patterns or User Function Require An "
                  "Action.\nAction File: Command_Line\nAction File Line: 2\n"},
        ErrorCase{"function 3() { }", 5,
                  "Error (5590): Expecting Function Name To Follow 'function' Keyword In Pattern.\n" CL},
        ErrorCase{"function print() { }", 5, "Error (5680): Local Variable With Reserved Name.\n" CL},
        ErrorCase{"function f() { x; }\nfunction f() { y; }", 5,
                  "Error (5600): Multi-Defined Function Name.\nAction File: Command_Line\n"
                  "Action File Line: 2\n"},
        ErrorCase{"function f(a b) { }", 5,
                  "Error (5610): Unexpected Symbol - Function Argument List Definition.\n" CL},
        ErrorCase{"function f(... x) { }", 5,
                  "Error (5620): Expecting ')' To Terminate Function Parameter List.\n" CL},
        ErrorCase{"function f(1) { }", 5,
                  "Error (5630): Unexpected Symbol - Function Argument List Definition.\n" CL},
        ErrorCase{"function f { }", 5,
                  "Error (5640): Expecting Parenthesized Argument Definition List For Function.\n" CL},
        ErrorCase{"/x/ ) { y; }", 5, "Error (5650): Improper Syntax - Improper Ending For Pattern\n" CL},
        ErrorCase{"#include \"no such file\"", 2, "Error (2000): File Not Found: no such file\n" CL}));

#undef CL

// Tables that fill up. Their texts are built, so they are separate tests.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(CompileLimits, The445thUserVariable) {
    std::string ok, over;
    // Naming a variable is enough to create it, so 444 statements of the form v0; make 444
    // variables.
    for (int i = 0; i < 444; ++i) ok += "v" + std::to_string(i) + "; ";
    fresh_compiler();
    // The text that just fits is compiled in the test process itself; an error here would end the
    // whole test program.
    compile("BEGIN { " + ok + "}");
    // The limit of 500 includes the variables that exist before the text is compiled: 500 - 444
    // leaves 56 of them.
    EXPECT_EQ(var_count(), 500);
    fresh_compiler();
    EXPECT_EXIT(compile("BEGIN { " + ok + "w; }"), ::testing::ExitedWithCode(5),
                ::testing::Eq(std::string("Error (5850): Exceeded Max. Limits On Number Of Variables.\n"
                                          "Action File: Command_Line\n")));
}

TEST(CompileLimits, The501stLocalFrame) {
    fresh_compiler();
    // Each local statement takes a frame, even though all of them declare the same name, so 500
    // statements fill the table.
    compile("BEGIN { " + repeat("local a; ", 500) + "}");
    EXPECT_EQ(g_utility.frames.size(), 500u);
    fresh_compiler();
    EXPECT_EXIT(compile("BEGIN { " + repeat("local a; ", 501) + "}"), ::testing::ExitedWithCode(5),
                ::testing::Eq(std::string("Error (5450): Exceeded Limits on Number of Local Variable "
                                          "Definitions (1).\nAction File: Command_Line\n")));
    fresh_compiler();
    EXPECT_EXIT(compile("BEGIN { " + repeat("local a; ", 500) + "}\nfunction f() { }"),
                ::testing::ExitedWithCode(5),
                ::testing::Eq(std::string("Error (5580): Exceeded Limits on Number of Local Variable "
                                          "Definitions (2).\nAction File: Command_Line\n"
                                          "Action File Line: 2\n")));
}

TEST(CompileLimits, The501stFunction) {
    std::string defs;
    for (int i = 0; i < 500; ++i) defs += "function f" + std::to_string(i) + "() { }\n";
    fresh_compiler();
    compile(defs);
    EXPECT_EQ(g_utility.functions.size(), 500u);
    fresh_compiler();
    // Functions take frames too, and both tables end at 500. The report has to name the function
    // table (5570) and not the frames (5580), so the number of functions must be checked first.
    EXPECT_EXIT(compile(defs + "function g() { }"), ::testing::ExitedWithCode(5),
                ::testing::Eq(std::string("Error (5570): Too Many User Functions Defined.\n"
                                          "Action File: Command_Line\nAction File Line: 501\n")));
}

TEST(CompileLimits, ConstantTableHolds65535Texts) {
    std::string text;
    // The number texts differ, so no two can share an entry, and the blanks between them make one
    // long concatenation assigned to x.
    for (int i = 0; i < 65535; ++i) text += " \"" + std::to_string(i) + "\"";
    fresh_compiler();
    compile("BEGIN { x =" + text + "; }");
    EXPECT_EQ(g_string_constants.size(), 65535u);
    fresh_compiler();
    EXPECT_EXIT(compile("BEGIN { x =" + text + " \"one more\"; }"), ::testing::ExitedWithCode(6),
                ::testing::Eq(std::string("Error (6000): Unable To Allocate Memory\n"
                                          "Action File: Command_Line\n")));
}

TEST(CompileLimits, ScanStackHolds500Kinds) {
    fresh_compiler();
    // The first 1 and 499 more make 500 arguments, which still fit. One more, below, ends with
    // 5060.
    compile("BEGIN { print 1" + repeat(", 1", 499) + "; }");
    fresh_compiler();
    EXPECT_EXIT(compile("BEGIN { print 1" + repeat(", 1", 500) + "; }"), ::testing::ExitedWithCode(5),
                ::testing::Eq(std::string("Error (5060): Exceeded Internal Stack Size on Scan.\n"
                                          "Action File: Command_Line\n")));
}

TEST(CompileLimits, DeepNestingIsAnErrorNotACrash) {
    const std::string stack_error =
        "Error (5060): Exceeded Internal Stack Size on Scan.\nAction File: Command_Line\n";
    // Up to the bound, nesting compiles (and must not exhaust the stack).
    fresh_compiler();
    // This and the next two texts compile in the test process, so either an error or a stack
    // overflow would end the test program. The chain of ifs is tried at 190 levels, the
    // parentheses and braces at 390.
    compile("BEGIN { x = " + repeat("(", 390) + "1" + repeat(")", 390) + "; }");
    fresh_compiler();
    compile("BEGIN " + repeat("{ ", 390) + repeat("} ", 390));
    fresh_compiler();
    compile("BEGIN { " + repeat("if (a) ", 190) + "b; }");
    fresh_compiler();
    // Without a bound, a compiler that calls itself for each level could run out of stack here,
    // and the child would die of a signal instead of exiting with 5.
    EXPECT_EXIT(compile("BEGIN { x = " + repeat("(", 20000) + "1" + repeat(")", 20000) + "; }"),
                ::testing::ExitedWithCode(5), ::testing::Eq(stack_error));
    fresh_compiler();
    EXPECT_EXIT(compile("BEGIN { x = " + repeat("-", 20000) + "1; }"), ::testing::ExitedWithCode(5),
                ::testing::Eq(stack_error));
    fresh_compiler();
    // Each further ? : lies in the last branch of the one before it, so the expression nests to
    // the right without any parentheses.
    EXPECT_EXIT(compile("BEGIN { x = 1" + repeat(" ? 1 : 1", 20000) + "; }"),
                ::testing::ExitedWithCode(5), ::testing::Eq(stack_error));
    fresh_compiler();
    EXPECT_EXIT(compile("BEGIN " + repeat("{ ", 20000) + repeat("} ", 20000)),
                ::testing::ExitedWithCode(5), ::testing::Eq(stack_error));
    fresh_compiler();
    EXPECT_EXIT(compile("BEGIN { " + repeat("if (a) ", 20000) + "b; }"), ::testing::ExitedWithCode(5),
                ::testing::Eq(stack_error));
    fresh_compiler();
    // Assignment nests to the right as well. The name is the same each time, so the variable table
    // does not fill up and the depth alone is tested.
    EXPECT_EXIT(compile("BEGIN { " + repeat("a = ", 20000) + "b; }"), ::testing::ExitedWithCode(5),
                ::testing::Eq(stack_error));
    fresh_compiler();
    EXPECT_EXIT(compile("BEGIN { x = 2" + repeat(" ^ 2", 20000) + "; }"), ::testing::ExitedWithCode(5),
                ::testing::Eq(stack_error));
}

TEST(CompileErrorContext, UtilityFileReportsNameLineFilenameAndLinesRead) {
    fresh_compiler();
    std::string path = temp_file("ctx.ov", "BEGIN {\n  x = 1;\n  y = 2\n}\n");
    EXPECT_EXIT(compile_utility_file(path, path, true), ::testing::ExitedWithCode(5),
                ::testing::Eq("Error (5540): No ';' Terminating Statement.\n"
                              "Action File: ctx.ov\nAction File Line: 4\nScanning File: " +
                              path + "\nRecord: 4\n"));
}

TEST(CompileErrorContext, ErrorInsideAnIncludedFileNamesThatFile) {
    fresh_compiler();
    std::string lib = temp_file("inc_lib.ov", "\n\nBEGIN { x = ); }\n");
    std::string main = temp_file("inc_main.ov", "BEGIN { y; }\n#include \"" + lib + "\"\n");
    EXPECT_EXIT(compile_utility_file(main, main, true), ::testing::ExitedWithCode(5),
                ::testing::Eq("Error (5260): Undefined Symbol.\nAction File: inc_lib.ov\n"
                              "Action File Line: 3\nScanning File: " +
                              lib + "\nRecord: 3\n"));
}

TEST(CompileErrorContext, NulByteInAFileIsALexicalError) {
    fresh_compiler();
    // The NUL is appended as a char, because a literal with one inside would end there when turned
    // into a std::string. It stands on the second line, after a complete BEGIN action, so the
    // report has to say 2.
    std::string path = temp_file("nul.ov", std::string("BEGIN { x = 1; }\nBEGIN { y") + '\0' + " = 2; }\n");
    EXPECT_EXIT(compile_utility_file(path, path, true), ::testing::ExitedWithCode(5),
                ::testing::Eq("Error (5840): Lexical Error\nAction File: nul.ov\n"
                              "Action File Line: 2\nScanning File: " +
                              path + "\nRecord: 2\n"));
}

TEST(CompileErrorContext, MissingUtilityFile) {
    fresh_compiler();
    // The file cannot be opened, so there is none to name: the context is still Command_Line,
    // without a line, scanning file or record.
    EXPECT_EXIT(compile_utility_file("no/such.ov", "", true), ::testing::ExitedWithCode(2),
                ::testing::Eq(std::string("Error (2000): File Not Found: no/such.ov\n"
                                          "Action File: Command_Line\n")));
}

}  // namespace
}  // namespace orvik
