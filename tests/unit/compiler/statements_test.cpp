// The internal form of expressions with skip offsets and of every statement
// with operands: the bytes in the enclosing ActionString and the nested
// blocks that hold the bodies, worked out from the documented layouts.
#include "unit/compiler/helpers.h"

#include <algorithm>

namespace orvik {
namespace {

using namespace testing_support;

struct LayoutCase {
    const char* statements;
    const char* bytes;                // in the BEGIN action, between its braces
    std::vector<const char*> blocks;  // nested blocks 1, 2, ... with their end code
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.statements; }

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, EnclosingBytesAndNestedBlocks) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(to_hex(statement_bytes(c.statements)), to_hex(hex(c.bytes)));
    ASSERT_EQ(g_utility.blocks.size(), c.blocks.size());
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        ASSERT_NE(g_utility.blocks[i], nullptr) << "block " << i + 1;
        ASSERT_EQ(g_utility.blocks[i]->pieces.size(), 1u);
        EXPECT_EQ(to_hex(piece(g_utility.blocks[i])), to_hex(hex(c.blocks[i]))) << "block " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, Layouts,
    ::testing::Values(
        // Only the first operator of a chain carries the distance to the code
        // after the whole chain, counted from its own word.
        LayoutCase{"x = a&&b;", "0a 38 00 19 0a 39 00 2d 05 00 0a 3a 00 0f", {}},
        LayoutCase{"x = a || b || c;",
                   "0a 38 00 19 0a 39 00 2e 0b 00 0a 3a 00 2e 00 00 0a 3b 00 0f", {}},
        // Both words of ?: count from the first one: to the code after ':'
        // and to the code after the false branch; ?: nests to the right.
        LayoutCase{"x = a ? b : c ? d : e;",
                   "0a 38 00 19 0a 39 00 33 08 00 17 00 0a 3a 00 10 0a 3b 00"
                   " 33 08 00 0b 00 0a 3c 00 10 0a 3d 00 0f",
                   {}},
        // The replacement of sub/gsub is a deferred argument: 82 and the
        // distance to the ',' or ')' behind it, before its first token.
        LayoutCase{"sub(/a/, \"b\");", "0c 15 00 14 06 06 00 18 52 05 00 03 00 00 15 0f", {}},
        LayoutCase{"gsub(/a/, x y, s);",
                   "0c 16 00 14 06 06 00 18 52 08 00 0a 38 00 0a 39 00 18 0a 3a 00 15 0f", {}},
        LayoutCase{"x = a[i] in b;", "0a 38 00 19 0a 39 00 16 0a 3a 00 17 44 0a 3b 00 0f", {}}));

INSTANTIATE_TEST_SUITE_P(
    Statements, Layouts,
    ::testing::Values(
        // if: then and else blocks; `else` itself is not stored.
        LayoutCase{"if (a) b; else c;",
                   "43 01 00 02 00 14 0a 38 00 15 01",
                   {"0a 39 00 0f 11", "0a 3a 00 0f 11"}},
        LayoutCase{"if (a) b;", "43 01 00 00 00 14 0a 38 00 15 01", {"0a 39 00 0f 11"}},
        LayoutCase{"while (x) { }", "49 01 00 14 0a 38 00 15 01", {"12 13 11"}},
        // do: the length of `while (...)` counted from after the operands.
        LayoutCase{"do x++; while (x < 3);",
                   "3d 01 00 0c 00 3e 14 0a 38 00 22 08 03 00 00 00 15 0f",
                   {"0a 38 00 31 0f 11"}},
        LayoutCase{"for (i = 0; i < 3; i++) s;",
                   "42 01 01 00 1a 00 14 0a 38 00 19 08 00 00 00 00 0f 0a 38 00 22 08 03 00 00 00 0f"
                   " 0a 38 00 31 15 01",
                   {"0a 39 00 0f 11"}},
        LayoutCase{"for (k in a) s;", "42 0a 01 00 09 00 14 0a 38 00 44 0a 39 00 15 01",
                   {"0a 3a 00 0f 11"}},
        // switch: the body is block 1; a label followed directly by another
        // has no block; label blocks are numbered when their statements are done.
        LayoutCase{"switch (x) { case 1: case 2: y; break; default: z; }",
                   "48 01 00 05 00 14 0a 38 00 15 01",
                   {"12  37 00 00 06 00 08 01 00 00 00 10 01  37 02 00 06 00 08 02 00 00 00 10 01"
                    "  3c 03 00 01 00 10 01  13 11",
                    "0a 39 00 0f 36 0f 11", "0a 3a 00 0f 11"}},
        LayoutCase{"switch (x) { case 1: if (a) b; }", "48 01 00 05 00 14 0a 38 00 15 01",
                   {"12  37 03 00 06 00 08 01 00 00 00 10 01  13 11", "0a 3a 00 0f 11",
                    "43 02 00 00 00 14 0a 39 00 15 01 11"}},
        // local: frame number, names + 1, the names as scanned.
        LayoutCase{"local v, w = 2; v = w;",
                   "45 00 00 03 00 0b 00 00 00 00 18 0b 00 00 01 00 19 08 02 00 00 00 0f"
                   " 0b 00 00 00 00 19 0b 00 00 01 00 0f",
                   {}},
        LayoutCase{"{ local a; { local b; a = b; } a; }",
                   "12 45 00 00 02 00 0b 00 00 00 00 0f 12 45 01 00 02 00 0b 01 00 00 00 0f"
                   " 0b 00 00 00 00 19 0b 01 00 00 00 0f 13 0b 00 00 00 00 0f 13",
                   {}}));

TEST(Statements, LineMarkersInsideBodiesBelongToTheirLines) {
    fresh_compiler();
    compile("BEGIN {\n if (a)\n b;\n}");
    EXPECT_EQ(to_hex(piece(g_utility.begin_actions.at(0))),
              to_hex(hex("02 01 00 00 12 02 02 00 00 43 01 00 00 00 14 0a 38 00 15 01"
                         " 02 04 00 00 13 11 11")));
    EXPECT_EQ(to_hex(piece(g_utility.blocks.at(0))), to_hex(hex("02 03 00 00 0a 39 00 0f 11")));
}

TEST(Statements, ElseOnTheNextLineKeepsItsMarkerInTheIf) {
    fresh_compiler();
    compile("BEGIN { if (a) b;\nelse c; }");
    // The marker scanned before `else` stays behind the header end code.
    EXPECT_EQ(to_hex(piece(g_utility.begin_actions.at(0))),
              to_hex(hex("02 01 00 00 12 43 01 00 02 00 14 0a 38 00 15 01 02 02 00 00 13 11 11")));
}

TEST(Statements, WhileAfterDoBodyScansAsDoWhileOnlyThere) {
    Bytes b = statement_bytes("do { while (a) b; } while (c); while (d) e;");
    // do 61, its body a block holding while 73, then 62; the last while is 73.
    ASSERT_GE(b.size(), 6u);
    EXPECT_EQ(b[0], T_DO);
    EXPECT_EQ(b[5], T_DO_WHILE);
    EXPECT_EQ(to_hex(piece(g_utility.blocks.at(0))), to_hex(hex("12 49 02 00 14 0a 38 00 15 01 13 11")));
    EXPECT_EQ(std::count(b.begin(), b.end(), T_WHILE), 1);
}

TEST(Statements, ArrayParametersAreMarked) {
    fresh_compiler();
    compile("function g(p, q, r, ...) { p[1] = 1; local t; t = r; return k in q; }");
    ASSERT_EQ(g_utility.functions.size(), 1u);
    const UserFunction& f = g_utility.functions[0];
    EXPECT_EQ(f.param_count, 5);
    EXPECT_TRUE(f.varargs);
    EXPECT_EQ(to_hex(f.array_flags), "01 01 00 00 00 00");
    EXPECT_EQ(g_utility.frames.at(0), (std::vector<std::string>{"p", "q", "r", "vargc", "vargv"}));
    EXPECT_EQ(g_utility.frames.at(1), (std::vector<std::string>{"t"}));
}

}  // namespace
}  // namespace orvik
