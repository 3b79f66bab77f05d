// Plain-string lists: which matcher a list gets, the leftmost rule of the trie (a later
// string that overlaps an earlier one never wins), ignore case, and fixed groups.
#include <gtest/gtest.h>

#include "regex_test_util.h"

namespace orvik::test {
namespace {

// A small seeded generator: the same cases on every run and platform.
struct Lcg {
    uint32_t seed;
    // The multiplication wraps modulo 2^32, and the result comes from the upper 16 bits, so it is
    // below both n and 65536. n must not be 0, since it is the divisor. Seed 12345 becomes
    // 3554416254, whose upper half is 54236, so a call with n = 4 returns 0.
    uint32_t operator()(uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % n;
    }
};

TEST(Literal, ListsGetTheRightMatcher) {
    // One expression with an operator, or one empty string, sends the whole list to the automaton.
    // Escapes are resolved first: `a\.b\*c` is five plain characters, while in `a\\.b` the
    // backslash is the escaped one and the dot stays an operator. A dot standing alone counts as a
    // plain character. Groups are dropped before the length is judged, so `a(b)` is as short as
    // `ab`.
    const std::pair<std::vector<std::string>, MatcherKind> cases[] = {
        {{"cat", "dog"}, MatcherKind::LiteralSet},
        {{"cat", "d.g"}, MatcherKind::Automaton},
        {{"ab"}, MatcherKind::ShortLiteral},
        {{"abcd"}, MatcherKind::LongLiteral},
        {{"a(b)"}, MatcherKind::ShortLiteral},
        {{"a\\.b\\*c"}, MatcherKind::LongLiteral},
        {{"."}, MatcherKind::ShortLiteral},
        {{"\\t"}, MatcherKind::ShortLiteral},
        {{"a\\\\.b"}, MatcherKind::Automaton},
        {{"x", ""}, MatcherKind::Automaton},
        {{"{_d}"}, MatcherKind::Automaton},
    };
    for (const auto& [texts, kind] : cases) {
        RegexPtr r = compile_list(texts);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->matcher_kind(), kind) << texts[0];
    }
}

// One search and its expected result. When match is false, the offset, length and expr of the row
// are placeholders that are not compared.
struct LitCase {
    std::vector<std::string> strings;
    std::string subject;
    bool longest, icase;
    bool match;
    std::size_t offset, length;
    // Number of the winning string in the list, counted from 1.
    uint32_t expr;
};

// Start position decides first, then length, then list order. In "ushers", "she" at 1 beats "hers"
// at 2 although it is shorter; without "she", "hers" wins at 2, or "he" when the shortest is asked
// for. Of two equal strings the first is reported, and ignoring case makes "AB" and "ab" equal, so
// the number changes from 2 to 1 for subject "ab".
TEST(Literal, LeftmostThenLongestThenFirst) {
    // The rows with escapes also fix where a string ends: `ab\0cd` matches just "ab", and
    // `nul\x00` matches three bytes although the subject holds a fourth, zero byte. An unpaired
    // `)` is an ordinary character.
    const LitCase cases[] = {
        {{"ab", "bcd"}, "abcd", true, false, true, 0, 2, 1},
        {{"bcd", "ab"}, "abcd", true, false, true, 0, 2, 2},
        {{"abd", "bc"}, "abc", true, false, true, 1, 2, 2},
        {{"ab", "cd"}, "xcd", true, false, true, 1, 2, 2},
        {{"abcd", "bc"}, "abc", true, false, true, 1, 2, 2},
        {{"abcd", "bc"}, "abcd", true, false, true, 0, 4, 1},
        {{"a", "ab"}, "ab", true, false, true, 0, 2, 2},
        {{"a", "ab"}, "ab", false, false, true, 0, 1, 1},
        {{"ab", "ab"}, "xab", true, false, true, 1, 2, 1},
        {{"AB", "ab"}, "ab", true, true, true, 0, 2, 1},
        {{"AB", "ab"}, "ab", true, false, true, 0, 2, 2},
        {{"he", "she", "his", "hers"}, "ushers", true, false, true, 1, 3, 2},
        {{"he", "she", "his", "hers"}, "ushers", false, false, true, 1, 3, 2},
        {{"he", "hers"}, "ushers", true, false, true, 2, 4, 2},
        {{"he", "hers"}, "ushers", false, false, true, 2, 2, 1},
        {{"xyz", "qqq"}, "abcxy", true, false, false, 0, 0, 0},
        {{"abcd"}, "xabcd", true, false, true, 1, 4, 1},
        {{"abcd"}, "xabc", true, false, false, 0, 0, 0},
        {{"ABCD"}, "xabcd", true, true, true, 1, 4, 1},
        {{"ABCD"}, "xabcd", true, false, false, 0, 0, 0},
        {{"aab"}, "aaab", true, false, true, 1, 3, 1},
        {{"Ab"}, "xaB", true, true, true, 1, 2, 1},
        {{"q"}, "aaaaaQ", true, true, true, 5, 1, 1},
        {{"a)b"}, "a)b", true, false, true, 0, 3, 1},
        {{"a\\(b"}, "a(b", true, false, true, 0, 3, 1},
        {{"x\\ty"}, "x\ty", true, false, true, 0, 3, 1},
        {{"ab\\0cd"}, "xab", true, false, true, 1, 2, 1},
        {{"abab", "babc"}, "ababc", true, false, true, 0, 4, 1},
        {{"nul\\x00"}, std::string("nul\0", 4), true, false, true, 0, 3, 1},
    };
    for (const LitCase& c : cases) {
        RegexPtr r = compile_list(c.strings);
        ASSERT_TRUE(r);
        MatchResult m;
        bool found = search_string(*r, c.subject, 0, flags(c.longest, c.icase), m);
        ASSERT_EQ(found, c.match) << c.strings[0] << " in " << c.subject;
        if (!found) continue;
        EXPECT_EQ(m.offset, c.offset) << c.strings[0] << " in " << c.subject;
        EXPECT_EQ(m.length, c.length) << c.strings[0] << " in " << c.subject;
        EXPECT_EQ(m.expression, c.expr) << c.strings[0] << " in " << c.subject;
    }
}

TEST(Literal, AgreesWithTheAutomatonOnRandomSets) {
    // The same list searched as plain strings and, with an operator-free `(` ... `)`
    // around nothing added, through the automaton (an escaped-dot expression forces it).
    Lcg rnd{12345};
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> strings;
        std::size_t count = 1 + rnd(4);
        for (std::size_t i = 0; i < count; ++i) {
            std::string s;
            std::size_t len = 1 + rnd(4);
            // Even rounds draw from "ab" alone, which makes overlaps and duplicates frequent; odd
            // rounds add capitals, so that ignoring case changes which strings are equal.
            for (std::size_t k = 0; k < len; ++k) s += static_cast<char>("abAB"[rnd(round % 2 ? 4 : 2)]);
            strings.push_back(s);
        }
        std::string subject;
        // Length 0 to 13, so empty subjects occur too.
        std::size_t len = rnd(14);
        for (std::size_t k = 0; k < len; ++k) subject += static_cast<char>("abAB"[rnd(4)]);
        std::vector<std::string> forced = strings;
        // Subjects hold no z in either case. Adding the expression last keeps the numbers of the
        // others, so the expression fields can be compared directly.
        forced.push_back("zz.z");  // never matches, but makes the list an automaton
        RegexPtr lit = compile_list(strings);
        RegexPtr aut = compile_list(forced);
        ASSERT_NE(lit->matcher_kind(), MatcherKind::Automaton);
        ASSERT_EQ(aut->matcher_kind(), MatcherKind::Automaton);
        for (int mode = 0; mode < 4; ++mode) {
            // Bit 0 of mode asks for the longest match, bit 1 ignores case; mode 2 is thus the
            // shortest match ignoring case.
            MatchFlags f = flags(mode & 1, mode & 2);
            MatchResult a, b;
            bool fa = search_string(*lit, subject, 0, f, a);
            bool fb = search_string(*aut, subject, 0, f, b);
            ASSERT_EQ(fa, fb) << strings[0] << " in " << subject;
            if (!fa) continue;
            EXPECT_EQ(a.offset, b.offset) << strings[0] << " in " << subject;
            EXPECT_EQ(a.length, b.length) << strings[0] << " in " << subject;
            EXPECT_EQ(a.expression, b.expression) << strings[0] << " in " << subject;
        }
    }
}

TEST(Literal, OneStringInLongTextsAsFind) {
    // Subjects long enough for the sixteen-place block scan, with the string
    // at every place (block edges, the moved-back last block, the very end),
    // near misses whose tested bytes agree, several occurrences, and starts
    // after 0; the general scan (the reference path) must agree as well.
    Lcg rnd{777};
    for (int round = 0; round < 3000; ++round) {
        std::string needle;
        std::size_t nlen = 2 + rnd(6);
        for (std::size_t k = 0; k < nlen; ++k) needle += "abc"[rnd(round % 3 ? 2 : 3)];
        std::string subject;
        std::size_t slen = rnd(80);
        for (std::size_t k = 0; k < slen; ++k) subject += "abcd"[rnd(round % 2 ? 4 : 3)];
        // The length test keeps the unsigned subtraction from wrapping. With slen 10 and nlen 3
        // the place is 0 to 7, and 7 puts the needle at the very end.
        if (round % 4 == 0 && slen >= nlen) subject.replace(rnd(static_cast<uint32_t>(slen - nlen + 1)), nlen, needle);
        // An empty subject must skip the draw, which would otherwise divide by zero.
        std::size_t from = round % 5 == 0 && slen ? rnd(static_cast<uint32_t>(slen)) : 0;
        RegexPtr r = compile_list({needle});
        ASSERT_NE(r->matcher_kind(), MatcherKind::Automaton);
        // The needle consists of plain letters, so find gives the exact answer, with an offset
        // counted from the start of the subject even when from is not 0.
        std::size_t want = subject.find(needle, from);
        for (bool general : {false, true}) {
            set_general_literal_scan(general);
            MatchResult m;
            bool found = search_string(*r, subject, from, flags(), m);
            // Switched back before the assertions: a failing ASSERT returns from the test at once
            // and would leave the general scan on for later tests.
            set_general_literal_scan(false);
            ASSERT_EQ(found, want != std::string::npos) << needle << " in " << subject << " from " << from;
            if (found) {
                EXPECT_EQ(m.offset, want) << needle << " in " << subject << " from " << from;
                EXPECT_EQ(m.length, nlen);
            }
        }
    }
}

TEST(Literal, GroupsHaveFixedPositions) {
    RegexPtr r = compile_one("a(b)c");
    ASSERT_TRUE(r);
    MatchResult m;
    ASSERT_TRUE(search_string(*r, "xabc", 0, flags(true, false, true), m));
    EXPECT_EQ(m.offset, 1u);
    auto g = group_position(m, 1, 1);
    ASSERT_TRUE(g);
    // Group starts count from the start of the match: b is at 2 in the subject and the match
    // begins at 1, which gives 1.
    EXPECT_EQ(g->start, 1u);
    EXPECT_EQ(g->length, 1u);
    EXPECT_FALSE(group_position(m, 1, 2));

    // Groups are addressed by nesting level, then by order within that level: (1, 1) is "abc", (2,
    // 2) is "c" at 2, and (1, 2) is the empty pair at the end.
    RegexPtr n = compile_one("((ab)(c))d()");
    ASSERT_TRUE(search_string(*n, "abcd", 0, flags(true, false, true), m));
    EXPECT_EQ(m.length, 4u);
    ASSERT_TRUE(group_position(m, 1, 1));
    EXPECT_EQ(group_position(m, 1, 1)->length, 3u);
    EXPECT_EQ(group_position(m, 2, 2)->start, 2u);
    EXPECT_FALSE(group_position(m, 1, 2));  // the empty group matched nothing

    // m still holds the result of a search that recorded groups, so this search must mark them
    // invalid instead of leaving the old ones readable.
    ASSERT_TRUE(search_string(*r, "xabc", 0, flags(true, false, false), m));
    EXPECT_FALSE(m.groups_valid);
    EXPECT_FALSE(group_position(m, 1, 1));
}

TEST(Literal, EightOpenGroupsAndTheRest) {
    // Up to eight groups open at once are removed; a ninth `(` stays a character.
    RegexPtr r = compile_one("(((((((((a)))))))))");
    ASSERT_TRUE(r);
    MatchResult m;
    ASSERT_TRUE(search_string(*r, "(a)", 0, flags(true, false, true), m));
    // The three characters are the ninth pair of parentheses, matched literally, and the a between
    // them.
    EXPECT_EQ(m.length, 3u);
    EXPECT_TRUE(group_position(m, 7, 1));
    EXPECT_FALSE(group_position(m, 8, 1));
}

TEST(Literal, LargeSets) {
    std::vector<std::string> words;
    // Multiples of 7 leave gaps between the numbers, so near misses share long beginnings with
    // real words.
    for (int i = 0; i < 20000; ++i) words.push_back("w" + std::to_string(i * 7) + "e");
    RegexPtr r = compile_list(words);
    ASSERT_EQ(r->matcher_kind(), MatcherKind::LiteralSet);
    MatchResult m;
    ASSERT_TRUE(search_string(*r, "zz w70e w7e", 0, flags(), m));
    EXPECT_EQ(m.offset, 3u);
    // "w70e" is built at i = 10 and is therefore number 11. It wins by starting at 3, although
    // "w7e", number 2, comes earlier in the list.
    EXPECT_EQ(m.expression, 11u);
    // "w71" begins words such as "w714e", so the search gets that far before the e rules it out.
    EXPECT_FALSE(search_string(*r, "w71e w8e", 0, flags(), m));
}

}  // namespace
}  // namespace orvik::test
