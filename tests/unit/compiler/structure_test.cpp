// The structure of a Utility: patterns, ranges, default actions, special
// action lists, GROUP lists, function definitions, includes and the search
// path, several sources, and the link pass that turns calls into code 13.
#include "unit/compiler/helpers.h"

#include <sys/stat.h>

namespace orvik {
namespace {

using namespace testing_support;

// A null pattern becomes an empty byte string, so a comparison against it fails with a readable
// difference instead of a null dereference.
Bytes pattern_bytes(const PatternString* p) { return p ? Bytes(*p) : Bytes{}; }

TEST(Structure, PatternWithoutActionOnItsLineGetsTheDefaultAction) {
    fresh_compiler();
    compile("/x/\n{ print \"a\"; }");
    ASSERT_EQ(g_utility.patterns.size(), 2u);
    const PatternEntry& p = g_utility.patterns[0];
    // A pattern string: marker, codes, end code and one zero byte.
    EXPECT_EQ(to_hex(pattern_bytes(p.start)), "02 01 00 00 06 06 00 11 00");
    // Pointers are compared, not contents: the entry has to share the one default action held by
    // g_utility. Code that changes or releases an entry's action must allow for that sharing.
    EXPECT_EQ(p.action, g_utility.default_action);
    const PatternEntry& a = g_utility.patterns[1];
    EXPECT_EQ(a.start, nullptr);
    EXPECT_EQ(to_hex(piece(a.action)), to_hex(hex("02 02 00 00 12 0c 01 00 03 00 00 0f 13 11 11")));
    // The codes 04 08 and a four-byte 0 select field 0. The $1 in the expression test below
    // compiles to the same form with 1 as its constant.
    EXPECT_EQ(to_hex(piece(g_utility.default_action)),
              to_hex(hex("02 00 00 00 12 0c 01 00 04 08 00 00 00 00 0f 13 11 11")));
}

TEST(Structure, RangeAndItsAction) {
    fresh_compiler();
    compile("/a/,/b/ { n++; }");
    ASSERT_EQ(g_utility.patterns.size(), 1u);
    const PatternEntry& p = g_utility.patterns[0];
    EXPECT_EQ(to_hex(pattern_bytes(p.start)), "02 00 00 00 06 06 00 11 00");
    EXPECT_EQ(to_hex(pattern_bytes(p.stop)), "02 00 00 00 06 07 00 11 00");
    // User globals are numbered after the built-in ones, so n, the first new name, is 56, written
    // 38 00 behind the code 0a.
    EXPECT_EQ(to_hex(piece(p.action)), to_hex(hex("02 00 00 00 12 0a 38 00 31 0f 13 11 11")));
    EXPECT_FALSE(p.range_active);
}

// The 05 00 after 2d is the distance to skip when the left side already decides the &&. It covers
// its own two bytes and the three of 06 06 00, so counted from the offset itself it lands on the
// closing 11.
TEST(Structure, ExpressionPatternsKeepTheirSkipOffsets) {
    fresh_compiler();
    compile("$1 == \"x\" && /y/ { }");
    EXPECT_EQ(to_hex(pattern_bytes(g_utility.patterns.at(0).start)),
              to_hex(hex("02 00 00 00 04 08 01 00 00 00 26 03 00 00 2d 05 00 06 06 00 11 00")));
}

// INITIALIZE and INITIAL fill one list and FINALIZE and FINAL another, which is why eight actions
// end up in five lists, and the pattern list stays empty.
TEST(Structure, SpecialActionsGoToTheirListsInOrder) {
    fresh_compiler();
    compile("BEGIN { a; }\nEND { b; }\nBEGIN { c; }\nINITIALIZE { d; }\nFINALIZE { e; }\n"
            "NOMATCH { f; }\nINITIAL { g; }\nFINAL { h; }");
    EXPECT_EQ(g_utility.begin_actions.size(), 2u);
    EXPECT_EQ(g_utility.end_actions.size(), 1u);
    EXPECT_EQ(g_utility.initial_actions.size(), 2u);
    EXPECT_EQ(g_utility.final_actions.size(), 2u);
    EXPECT_EQ(g_utility.nomatch_actions.size(), 1u);
    EXPECT_TRUE(g_utility.patterns.empty());
    EXPECT_EQ(to_hex(piece(g_utility.begin_actions[1])), to_hex(hex("02 03 00 00 12 0a 3a 00 0f 13 11 11")));
    // The FINAL action stands behind the FINALIZE one; h is the eighth new name, 63 or 3f.
    EXPECT_EQ(to_hex(piece(g_utility.final_actions[1])), to_hex(hex("02 08 00 00 12 0a 3f 00 0f 13 11 11")));
}

// Consecutive GROUP lines collapse into one pattern entry. That entry leaves its own start and
// action null, and its descriptor holds the member expressions and the actions at matching
// indexes, while the member numbers count from 1.
TEST(Structure, GroupOfThreeMembersOneWithoutAction) {
    fresh_compiler();
    compile("GROUP /a/ { x; }\nGROUP /b/\nGROUP /c/");
    ASSERT_EQ(g_utility.patterns.size(), 1u);
    const PatternEntry& e = g_utility.patterns[0];
    ASSERT_NE(e.group, nullptr);
    EXPECT_EQ(e.start, nullptr);
    EXPECT_EQ(e.action, nullptr);
    const GroupDescriptor& g = *e.group;
    ASSERT_EQ(g.members.size(), 3u);
    EXPECT_EQ(g.members[0].number, 1);
    EXPECT_EQ(g.members[2].number, 3);
    // A member's expression is an ActionString of its own, GROUP removed.
    EXPECT_EQ(to_hex(piece(g.members[1].expression)), "02 02 00 00 06 07 00 11 11");
    EXPECT_EQ(to_hex(piece(g.actions[0])), to_hex(hex("02 01 00 00 12 0a 38 00 0f 13 11 11")));
    // A member without an action keeps a null pointer unless it is the last one, so code that
    // walks the actions has to expect null here.
    EXPECT_EQ(g.actions[1], nullptr);
    EXPECT_EQ(g.actions[2], g_utility.default_action);  // the last member prints the record
}

// The /x/ entry between them keeps /c/ from joining the first group, so the utility has three
// entries: a group of two, a plain pattern and a group of one.
TEST(Structure, AnotherPatternClosesTheGroup) {
    fresh_compiler();
    compile("GROUP /a/\nGROUP /b/ { y; }\n/x/ { z; }\nGROUP /c/ { w; }");
    ASSERT_EQ(g_utility.patterns.size(), 3u);
    EXPECT_EQ(g_utility.patterns[0].group->members.size(), 2u);
    EXPECT_EQ(g_utility.patterns[0].group->actions[0], nullptr);
    EXPECT_NE(g_utility.patterns[1].start, nullptr);
    EXPECT_EQ(g_utility.patterns[2].group->members.size(), 1u);
}

TEST(Structure, FunctionHeaderAndBody) {
    fresh_compiler();
    compile("function f(a, b)\n{ return a b; }");
    ASSERT_EQ(g_utility.functions.size(), 1u);
    const UserFunction& f = g_utility.functions[0];
    EXPECT_EQ(g_utility.function_names[0], "f");
    EXPECT_EQ(f.param_count, 2);
    EXPECT_FALSE(f.varargs);
    EXPECT_EQ(f.frame, 0);
    // A parameter is 0b followed by a two-byte scope and a two-byte slot: a is slot 0 and b slot
    // 1. Concatenation has no code of its own; the two operands simply follow each other.
    EXPECT_EQ(to_hex(piece(f.body)),
              to_hex(hex("02 02 00 00 12 47 0b 00 00 00 00 0b 00 00 01 00 0f 13 11 11")));
    EXPECT_EQ(var_count(), kBuiltinVars);  // parameters and the name are no globals
}

// The three dots stand for two further parameters, vargc in slot 1 and vargv in slot 2, so
// together with a the count is 3.
TEST(Structure, VariableArgumentList) {
    fresh_compiler();
    compile("function f(a, ...) { return vargc + vargv[1]; }");
    const UserFunction& f = g_utility.functions.at(0);
    EXPECT_EQ(f.param_count, 3);
    EXPECT_TRUE(f.varargs);
    // The flag list is one longer than the parameter count.
    EXPECT_EQ(f.array_flags.size(), 4u);
    EXPECT_EQ(to_hex(piece(f.body)),
              to_hex(hex("02 00 00 00 12 47 0b 00 00 01 00 1e 0b 00 00 02 00 16 08 01 00 00 00 17"
                         " 0f 13 11 11")));
}

// Calls appear before the definition, so f is first entered as an ordinary global and only the
// link pass can tell that it is a function. The source puts a call in an action, in the body of an
// if and in a pattern, and uses globals in a function body and in a pattern's action, so the pass
// has to reach all of these places.
TEST(Structure, LinkTurnsCallsIntoFunctionNumbersAndRenumbersGlobals) {
    fresh_compiler();
    compile("BEGIN { x = f(1); g = 2; if (1) f(4); }\n"
            "function f(a) { return a + y; }\n"
            "f(3) { z; }");
    // x, f, g, y, z were met in this order; f leaves the table.
    ASSERT_EQ(var_count(), kBuiltinVars + 4);
    // By order of meeting, f held 57 and g, y and z held 58 to 60. Once f is gone these three move
    // down by one, and codes that still used the old numbers would name the wrong variable.
    EXPECT_EQ(var_name(56)->view(), "x");
    EXPECT_EQ(var_name(57)->view(), "g");
    EXPECT_EQ(var_name(58)->view(), "y");
    EXPECT_EQ(var_name(59)->view(), "z");
    // The call is now 0d 00 00, function 0. A global reference also takes three bytes, so the
    // replacement does not change the length of the string.
    EXPECT_EQ(to_hex(piece(g_utility.begin_actions.at(0))),
              to_hex(hex("02 01 00 00 12 0a 38 00 19 0d 00 00 14 08 01 00 00 00 15 0f"
                         " 0a 39 00 19 08 02 00 00 00 0f 43 01 00 00 00 14 08 01 00 00 00 15 01"
                         " 13 11 11")));
    // The body of the if is stored in g_utility.blocks, apart from the action that uses it. A link
    // pass that walked only the actions would leave this call unresolved.
    EXPECT_EQ(to_hex(piece(g_utility.blocks.at(0))),
              to_hex(hex("0d 00 00 14 08 04 00 00 00 15 0f 11")));
    // Inside the function, a is a parameter and keeps its slot, while y is a global and shows its
    // new number 58, or 3a.
    EXPECT_EQ(to_hex(piece(g_utility.functions.at(0).body)),
              to_hex(hex("02 02 00 00 12 47 0b 00 00 00 00 1e 0a 3a 00 0f 13 11 11")));
    EXPECT_EQ(to_hex(pattern_bytes(g_utility.patterns.at(0).start)),
              to_hex(hex("02 03 00 00 0d 00 00 14 08 03 00 00 00 15 11 00")));
    EXPECT_EQ(to_hex(piece(g_utility.patterns.at(0).action)),
              to_hex(hex("02 03 00 00 12 0a 3b 00 0f 13 11 11")));
}

// With no function defined, f stays in the table as the one new global and the call keeps its
// global code. Index 5 is the first code after the four marker bytes and the opening brace.
TEST(Structure, WithoutFunctionsNothingIsRenumbered) {
    fresh_compiler();
    compile("BEGIN { f(1); }");
    EXPECT_EQ(var_count(), kBuiltinVars + 1);
    EXPECT_EQ(piece(g_utility.begin_actions.at(0))[5], T_GLOBAL);
}

TEST(Structure, IncludedTextStandsInPlaceOfTheDirective) {
    fresh_compiler();
    std::string lib = temp_file("st_lib.ov", "BEGIN { a; }\n");
    compile("#include \"" + lib + "\"\nBEGIN { b; }");
    ASSERT_EQ(g_utility.begin_actions.size(), 2u);
    // The included file is source 1; the command line is file 0.
    EXPECT_EQ(to_hex(piece(g_utility.begin_actions[0])), to_hex(hex("02 01 00 01 12 0a 38 00 0f 13 11 11")));
    EXPECT_EQ(to_hex(piece(g_utility.begin_actions[1])), to_hex(hex("02 02 00 00 12 0a 39 00 0f 13 11 11")));
    ASSERT_EQ(g_utility.sources.size(), 2u);
    EXPECT_EQ(g_utility.sources[1].full_name, lib);
    EXPECT_EQ(g_utility.sources[1].short_name, "st_lib.ov");
    EXPECT_EQ(g_diag.source_names, (std::vector<std::string>{"Command_Line", "st_lib.ov"}));
}

TEST(Structure, AngleBracketsSearchThePathQuotesDoNot) {
    // The directory must exist before temp_file writes into it. One left by an earlier run only
    // makes mkdir fail, which changes nothing here.
    std::string dir = ::testing::TempDir() + "st_path_dir";
    ::mkdir(dir.c_str(), 0755);
    temp_file("st_path_dir/st_found.ov", "BEGIN { a; }\n");
    fresh_compiler();
    // Path elements are separated by semicolons, and an element that does not exist is passed
    // over.
    cell_set_text(builtin_cell(V_ORVIK_PATH), "/nonexistent-dir;" + dir);
    compile("#include <st_found.ov>\n# include is no directive here: a comment\nBEGIN { b; }");
    ASSERT_EQ(g_utility.begin_actions.size(), 2u);
    // full_name stays as written between the brackets; the path element that held the file goes to
    // directory with a slash added.
    EXPECT_EQ(g_utility.sources.at(1).full_name, "st_found.ov");
    EXPECT_EQ(g_utility.sources.at(1).directory, dir + "/");
    fresh_compiler();
    cell_set_text(builtin_cell(V_ORVIK_PATH), dir);
    // The file does exist in the one directory on the path, so the failure shows that the quoted
    // form did not look there. Eq compares the whole error output.
    EXPECT_EXIT(compile("#include \"st_found.ov\""), ::testing::ExitedWithCode(2),
                ::testing::Eq(std::string("Error (2000): File Not Found: st_found.ov\n"
                                          "Action File: Command_Line\n")));
}

TEST(Structure, EmptyUtilityFileHasNoEntries) {
    fresh_compiler();
    std::string path = temp_file("st_empty.ov", "");
    compile_utility_file(path, path, true);
    EXPECT_TRUE(g_utility.patterns.empty());
    EXPECT_TRUE(g_utility.begin_actions.empty());
    // An empty file still gets its source entry, next to entry 0 for the command line.
    EXPECT_EQ(g_utility.sources.size(), 2u);
}

TEST(Structure, TwoSourcesContinueTheSameLists) {
    fresh_compiler();
    std::string f1 = temp_file("st_one.ov", "BEGIN { a; }\n/x/");
    std::string f2 = temp_file("st_two.ov", "\n{ b; }\n");
    // Only the last source is passed with true. The first file ends in a pattern without a
    // newline, and the second starts with a newline and a brace, to show that the action does not
    // attach itself across the file boundary.
    compile_utility_file(f1, f1, false);
    compile_utility_file(f2, f2, true);
    ASSERT_EQ(g_utility.patterns.size(), 2u);
    // The pattern at the end of the first file gets the default action.
    EXPECT_EQ(g_utility.patterns[0].action, g_utility.default_action);
    EXPECT_EQ(to_hex(piece(g_utility.patterns[1].action)), to_hex(hex("02 02 00 02 12 0a 39 00 0f 13 11 11")));
    EXPECT_EQ(g_diag.source_names, (std::vector<std::string>{"Command_Line", "st_one.ov", "st_two.ov"}));
    // FILENAME names the last source after compilation.
    EXPECT_EQ(builtin_cell(V_FILENAME)->text(), f2);
}

TEST(Structure, CarriageReturnsBeforeLineFeedsAreTextModeLineEnds) {
    fresh_compiler();
    std::string path = temp_file("st_crlf.ov", "BEGIN {\r\n a;\r\n}\r\n");
    compile_utility_file(path, path, true);
    EXPECT_EQ(to_hex(piece(g_utility.begin_actions.at(0))),
              to_hex(hex("02 01 00 01 12 02 02 00 01 0a 38 00 0f 02 03 00 01 13 11 11")));
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

using namespace testing_support;

// Any name but p is reported as not local, so the compiler goes on to look it up as a function or
// global.
bool local_p(std::string_view name, LocalHit* hit) {
    if (name != "p") return false;
    hit->scope = 2;  // the hook counts scopes from 1
    hit->slot = 3;
    return true;
}

TEST(ExecuteText, CompilesOneActionWithTheCallersLocalsAndFunctions) {
    fresh_compiler();
    compile("function f(a) { return a; }\nBEGIN { x = 1; }");
    std::size_t blocks = g_utility.blocks.size();
    // The hook is a global, so it is put back straight after the compile. Doing so before the
    // first ASSERT matters, because a failing ASSERT returns from the test at once and would leave
    // local_p installed for later tests.
    auto saved_hook = g_local_lookup;
    g_local_lookup = local_p;
    ActionString* a = compile_execute_text({"{ p = f(x) y;\n", "if (y) z; }\n"}, 7, 1);
    g_local_lookup = saved_hook;
    ASSERT_NE(a, nullptr);
    // Markers carry the given line and file; p is the caller's local, f a call.
    EXPECT_EQ(to_hex(piece(a)),
              to_hex(hex("02 07 00 01 12 0b 01 00 03 00 19 0d 00 00 14 0a 38 00 15 0a 39 00 0f"
                         " 02 07 00 01 43 01 00 00 00 14 0a 39 00 15 01 13 11 11")));
    ASSERT_EQ(g_utility.blocks.size(), blocks + 1);
    EXPECT_EQ(to_hex(piece(g_utility.blocks.back())), "0a 3a 00 0f 11");
    // y and z stay as globals; f does not.
    EXPECT_EQ(var_count(), kBuiltinVars + 3);
    EXPECT_EQ(var_name(58)->view(), "z");
}

TEST(ExecuteText, AnErrorThatReturnsToTheCallLeavesTheCompilerAsItWas) {
    fresh_compiler();
    compile("BEGIN { }");
    g_diag.in_execute = true;
    g_diag.execute_returns = true;
    ::testing::internal::CaptureStderr();
    // With both flags set, an error in the text is thrown as ExecuteReturn to the caller instead
    // of ending the process.
    EXPECT_THROW(compile_execute_text({"x = 1"}, 0, 0), ExecuteReturn);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error (5540): No ';' Terminating Statement.\nFrom 'execute' Function.\n"
              "Action File: Command_Line\n");
    g_diag.in_execute = false;
    g_diag.execute_returns = false;
    EXPECT_FALSE(g_compile_time);
    EXPECT_EQ(cc::g.mode, cc::SourceMode::None);
    EXPECT_TRUE(cc::g.completed);
    // Text after a first simple statement: one more token is compiled.
    ActionString* a = compile_execute_text({"x = 5; y"}, 0, 0);
    // The text has no braces, so neither do the codes. x is 56 and y 57, which shows that the
    // failed compile used up no number.
    EXPECT_EQ(to_hex(piece(a)), "02 00 00 00 0a 38 00 19 08 05 00 00 00 0f 0a 39 00 11 11");
}

}  // namespace
}  // namespace orvik
