// Splitting ActionStrings into pieces: the close mark at 3072 bytes, code 14
// and its zero byte, the limit of 100 pieces, single-piece patterns, and the
// two cases where a piece must not be closed where the plain rule would.
#include "unit/compiler/helpers.h"

namespace orvik {
namespace {

using namespace testing_support;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Pieces, TheTokenThatCrossesTheMarkEndsThePiece) {
    fresh_compiler();
    // 5 bytes of marker and brace, then 10 bytes per statement: the integer of
    // statement 306 ends at byte 3074, the first token end at or past 3072.
    compile("BEGIN { " + repeat("x = 1; ", 400) + "}");
    const ActionString* a = g_utility.begin_actions.at(0);
    ASSERT_EQ(a->pieces.size(), 2u);
    const Bytes& p0 = a->pieces[0];
    ASSERT_EQ(p0.size(), 3076u);
    EXPECT_EQ(to_hex(Bytes(p0.end() - 7, p0.end())), "08 01 00 00 00 0e 00");
    const Bytes& p1 = a->pieces[1];
    ASSERT_EQ(p1.size(), 1u + 93 * 10 + 3);
    EXPECT_EQ(p1.front(), T_SEMI);
    EXPECT_EQ(to_hex(Bytes(p1.end() - 4, p1.end())), "0f 13 11 11");
    EXPECT_EQ(counted_pieces(*a), 2u);
}

TEST(Pieces, AHundredthPieceIsActionTooLong) {
    fresh_compiler();
    compile("BEGIN { " + repeat("x = 1; ", 30000) + "}");
    EXPECT_EQ(g_utility.begin_actions.at(0)->pieces.size(), 98u);
    fresh_compiler();
    EXPECT_EXIT(compile("BEGIN { " + repeat("x = 1; ", 31000) + "}"), ::testing::ExitedWithCode(6),
                ::testing::Eq(std::string("Error (6030): Action Too Long\nAction File: Command_Line\n")));
}

TEST(Pieces, APatternPastTheCloseMarkIsActionTooLong) {
    fresh_compiler();
    compile("x" + repeat(" + x", 700) + " { }");
    EXPECT_EQ(g_utility.patterns.at(0).start->size(), 4u + 3 + 700 * 4 + 2);
    fresh_compiler();
    EXPECT_EXIT(compile("x" + repeat(" + x", 800) + " { }"), ::testing::ExitedWithCode(6),
                ::testing::Eq(std::string("Error (6030): Action Too Long\nAction File: Command_Line\n")));
}

TEST(Pieces, NoPieceEndsRightBehindACodeWhoseOperandsComeLater) {
    fresh_compiler();
    // `if` is written at byte 3071: closing there would leave its block
    // numbers for the next piece, so the piece goes on.
    compile("BEGIN { " + repeat("x; ", 765) + "1; if (x) y; }");
    const ActionString* a = g_utility.begin_actions.at(0);
    ASSERT_EQ(a->pieces.size(), 1u);
    const Bytes& p = a->pieces[0];
    EXPECT_EQ(to_hex(Bytes(p.begin() + 3071, p.end())),
              "43 01 00 00 00 14 0a 38 00 15 01 13 11 11");
}

TEST(Pieces, TheTokenEndingANestedBodyStaysWithTheEnclosingString) {
    fresh_compiler();
    // The body's closing brace ends at byte 3070 of its own string; the token
    // after it (z) crosses the mark there but belongs to the action.
    compile("BEGIN { if (a) { " + repeat("x; ", 767) + "} z; }");
    const ActionString* body = g_utility.blocks.at(0);
    ASSERT_EQ(body->pieces.size(), 1u);
    const Bytes& b = body->pieces[0];
    ASSERT_EQ(b.size(), 3071u);
    EXPECT_EQ(b.front(), T_LBRACE);
    EXPECT_EQ(to_hex(Bytes(b.end() - 2, b.end())), "13 11");
    EXPECT_EQ(to_hex(piece(g_utility.begin_actions.at(0))),
              to_hex(hex("02 00 00 00 12 43 01 00 00 00 14 0a 38 00 15 01 0a 3a 00 0f 13 11 11")));
}

TEST(Pieces, DeferredClosingLetsAPieceGrowAsFarAsNeeded) {
    fresh_compiler();
    // One && chain of about 10800 bytes: its skip word must stay in its
    // piece, which closes only after the chain, at the brace.
    compile("BEGIN { x = a" + repeat(" && a", 1800) + "; }");
    const ActionString* a = g_utility.begin_actions.at(0);
    ASSERT_EQ(a->pieces.size(), 2u);
    const Bytes& p = a->pieces[0];
    // x = a, then 45 with the distance from its word to the ';'.
    ASSERT_EQ(p[12], T_AND);
    EXPECT_EQ(read_word(&p[13]), 5u + 1799 * 6);
    EXPECT_EQ(p[13 + read_word(&p[13])], T_SEMI);
    EXPECT_EQ(to_hex(Bytes(p.end() - 3, p.end())), "13 0e 00");
    EXPECT_EQ(to_hex(a->pieces[1]), "11 11");
}

TEST(Pieces, WalkerStopsAtGlobalsPieceEndsAndTheEnd) {
    Bytes b = hex("02 11 00 00 08 11 00 00 00 0a 05 00 0e 00");
    uint8_t code;
    std::size_t pos = next_code(b.data(), b.size(), 0, &code);
    EXPECT_EQ(code, T_GLOBAL);
    EXPECT_EQ(pos, 10u);
    pos = next_code(b.data(), b.size(), pos + 2, &code);
    EXPECT_EQ(code, T_PIECE);
    Bytes p = hex("02 11 00 00 08 11 11 11 11 11 00");
    EXPECT_EQ(pattern_length(p.data(), p.size()), 10u);
}

}  // namespace
}  // namespace orvik
