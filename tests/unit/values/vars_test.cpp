// The variable table, the built-in variables and pd_sym/ud_sym/e_type.
#include <gtest/gtest.h>

#include "values/cell.h"
#include "values/vars.h"

namespace orvik {
namespace {

// Copies the result into a string of its own before s is destroyed, so the text stays valid even
// where cell_to_text built it in s.
std::string text_of(Cell* c) {
    std::string s;
    return std::string(cell_to_text(c, s));
}

TEST(Vars, BuiltinsInOrderWithInitialValues) {
    init_variables();
    // An ASSERT, because the lines below dereference names by index and a short table has to end
    // the test first.
    ASSERT_GE(var_count(), kBuiltinVars);
    EXPECT_EQ(var_name(V_RLENGTH)->view(), "RLENGTH");
    EXPECT_EQ(var_name(V_ARG_CHK)->view(), "_arg_chk");
    EXPECT_EQ(var_name(V_ORVIK_PATH)->view(), "Orvik_Path");
    EXPECT_EQ(var_name(V_DELAY_INPUT_PARSE)->view(), "DELAY_INPUT_PARSE");
    // Pins the number itself: internal-form files refer to variables by position, and user globals
    // are numbered from kBuiltinVars up, so a built-in inserted earlier would shift later
    // positions.
    EXPECT_EQ(V_DELAY_INPUT_PARSE, 55);
    struct Init {
        BuiltinVar v;
        int type;
        const char* text;
    };
    // Type and text are both compared because text alone cannot tell some rows apart: a single
    // space is a VT_STRING in V_OFS but a VT_CHAR in V_FIELDFILL.
    const Init rows[] = {
        {V_LONGEST_EXP, VT_INT, "1"}, {V_MAX_CYCLE, VT_INT, "100"}, {V_ARGI, VT_INT, "1"},
        {V_TRUE, VT_INT, "1"},        {V_FALSE, VT_INT, "0"},       {V_OFMT, VT_STRING, "%.6g"},
        {V_OFS, VT_STRING, " "},      {V_ORS, VT_STRING, "\n"},     {V_SUBSEP, VT_CHAR, ","},
        {V_FIELDFILL, VT_CHAR, " "},  {V_FS, VT_REGEX, "{_z}+"},    {V_RS, VT_REGEX, "\n"},
        {V_RT, VT_EMPTY, ""},         {V_FILENAME, VT_STRING, ""},  {V_GREGORIAN, VT_INT, "1"},
        {V_TRANS_TO, VT_STRING, "abcdefghijklmnopqrstuvwxyz"},
    };
    for (const auto& r : rows) {
        Cell* c = builtin_cell(r.v);
        EXPECT_EQ(c->type, r.type) << var_name(r.v)->view();
        EXPECT_EQ(text_of(c), r.text) << var_name(r.v)->view();
        EXPECT_EQ(c->slot, kPermanentSlot);
        EXPECT_EQ(c->var_flag, 1);
    }
    EXPECT_EQ(unix_rs_cell()->v.index, 1);
    EXPECT_EQ(dos_rs_cell()->v.index, 2);
}

TEST(Vars, LookupSkipsBuiltinsWhileCompiling) {
    init_variables();
    // The result is the position plus one, which leaves 0 free to mean "not found".
    EXPECT_EQ(global_lookup("NR"), V_NR + 1);
    g_compile_time = true;
    EXPECT_EQ(global_lookup("NR"), 0);
    // var_add returns the same one-based number as global_lookup, hence the n - 1 wherever a
    // position is needed below.
    int n = var_add("total");
    EXPECT_EQ(global_lookup("total"), n);
    // The flag is global, so it has to be cleared before later lookups expect to find built-ins
    // again.
    g_compile_time = false;
    EXPECT_EQ(global_lookup("Total"), 0);  // case-sensitive
    Cell* c = var_cell(n - 1);
    EXPECT_EQ(c->owner->view(), "total");
    EXPECT_EQ(c, var_cell(n - 1));
    // Keeps the first n - 1 entries, which drops just "total" and leaves the table as this test
    // found it.
    var_truncate(n - 1);
    EXPECT_EQ(global_lookup("total"), 0);
}

TEST(Vars, SymbolBuiltins) {
    init_variables();
    const StrRep* name = nullptr;
    // Symbol numbers count from one: 1 is V_RLENGTH, while 0 and 57 lie outside the range and give
    // null.
    Cell* c = pd_sym_number(1, &name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(name->view(), "RLENGTH");
    EXPECT_EQ(c, builtin_cell(V_RLENGTH));
    EXPECT_EQ(pd_sym_number(57, &name), nullptr);
    EXPECT_EQ(pd_sym_number(0, &name), nullptr);
    int before = var_count();
    var_add("first_user");
    // Counts the user variables already present too, so it is the one-based number of "first_user"
    // even if other names were added earlier.
    int users = var_count() - kBuiltinVars;
    EXPECT_NE(ud_sym_number(users, &name), nullptr);
    EXPECT_EQ(name->view(), "first_user");
    EXPECT_EQ(ud_sym_number(users + 1, &name), nullptr);
    EXPECT_EQ(ud_sym_name("NR"), nullptr);  // built-in names are skipped
    EXPECT_EQ(pd_sym_name("NR"), builtin_cell(V_NR));
    EXPECT_NE(ud_sym_name("first_user"), nullptr);
    var_truncate(before);
}

TEST(Vars, ETypeCodes) {
    Cell c;
    // A fresh cell has code 0. The same cell is then reused, so each setter also has to replace
    // the type left by the one before.
    EXPECT_EQ(e_type_of(&c), 0);
    cell_set_regex(&c, 1);
    EXPECT_EQ(e_type_of(&c), 1);
    cell_set_text(&c, "12", VT_INT_STRING);
    EXPECT_EQ(e_type_of(&c), 2);
    cell_set_text(&c, "1.5", VT_FLOAT_STRING);
    EXPECT_EQ(e_type_of(&c), 2);
    cell_set_char(&c, 'x');
    EXPECT_EQ(e_type_of(&c), 3);
    cell_set_int(&c, 12);
    EXPECT_EQ(e_type_of(&c), 4);
    cell_set_float(&c, 1.5);
    EXPECT_EQ(e_type_of(&c), 5);
}

// EXPECT_EXIT runs the block in a child process, so neither the filled table nor the exit reaches
// the other tests. The loop fills the table to exactly kMaxVars, and the next add has to end the
// process with code 5.
TEST(VarsDeath, TheFiveHundredAndFirstNameIsError5850) {
    EXPECT_EXIT(
        {
            init_variables();
            for (int k = var_count(); k < kMaxVars; ++k) var_add("v" + std::to_string(k));
            var_add("one_too_many");
        },
        ::testing::ExitedWithCode(5),
        "Error \\(5850\\): Exceeded Max\\. Limits On Number Of Variables\\.\nAction File: Command_Line\n");
}

}  // namespace
}  // namespace orvik
