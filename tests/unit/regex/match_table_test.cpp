// The main table of expression, subject and expected outcome: syntax, anchors, classes,
// ignore case, longest and shortest ends, the stop mark, paired classes, counted
// repetition and the overlapping-class cases that need a true DFA.
#include <gtest/gtest.h>

#include "regex_test_util.h"

namespace orvik::test {
namespace {

// Holds the broad checks of what an expression matches and what the result reports. Most of the
// cases sit in a table where each row is one expression, one subject and the expected outcome, run
// as a separate parameterized test; a row without a match can stop after the match flag and leave
// the rest to the defaults. The tests after it cover what a row cannot express: searches from an
// offset, repeated searches, lists of several expressions, accept values, very large inputs, the
// reached_end flag and a line with its terminator.
struct Case {
    std::string re;
    std::string subject;
    bool match;
    std::size_t offset = 0;
    std::size_t length = 0;
    bool longest = true;
    bool icase = false;
};

// GoogleTest prints a failing row through this operator. It is found by argument-dependent lookup,
// so it has to stay in the same namespace as Case; otherwise the row would show as raw bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << "/" << c.re << "/ on \"" << c.subject << "\" longest=" << c.longest << " icase=" << c.icase;
}

// Some rows need tracing. In <ab" <cd> the quote is second in its class and cannot close the <,
// which is first in its own, so the match is <cd> at 5. In "qxaaaby" four letters stand between x
// and y, one more than {1,3} allows, so the lone b at 5 matches. A count with a minimum of 0, or
// with a maximum below the minimum, is ordinary text: "a{0,2}" matches itself, 6 bytes long.
const Case kCases[] = {
    // A one-character text and a two-character escape are plain strings.
    {".", "a.b", true, 1, 1},
    {".", "ab", false},
    {"a.", "xay", true, 1, 2},
    {"\\.", "a.b", true, 1, 1},
    {"^", "a^", true, 1, 1},
    {"$", "a$b", true, 1, 1},
    {"\\x41", "zA", true, 1, 1},
    {"\\101", "zA", true, 1, 1},
    {"\\X41", "zA", true, 1, 1},
    {"x\\x41.", "xAb", true, 0, 3},
    {"a\\tb.", "a\tbc", true, 0, 4},
    // `^` anchors only at the start of the expression or of a group that begins it.
    {"^ab", "ab", true, 0, 2},
    {"^ab", "cab", false},
    {"(^|x)y", "y", true, 0, 1},
    {"(^|x)y", "axy", true, 1, 2},
    {"(^|x)y", "ay", false},
    {"a^b", "a^b", true, 0, 3},
    {"x|^y", "y", false},
    {"x|^y", "a^y", true, 1, 2},
    {"(x|^y)", "^y", true, 0, 2},
    {"^^a", "^a", true, 0, 2},
    {"^a", "b\na", false},
    // `$` anchors only as the last element.
    {"ab$", "xab", true, 1, 2},
    {"ab$", "abx", false},
    {"a$b", "a$b", true, 0, 3},
    {"(a|b$)", "xb", true, 1, 1},
    {"(a|b$)", "bx", false},
    {"(a$|b)c", "a$c", true, 0, 3},
    {"(a|b)$", "ab", true, 1, 1},
    {"a$\\n", "a$\n", true, 0, 3},
    // Anchors alone give the only empty matches.
    {"($)", "abc", true, 3, 0},
    {"(^)", "abc", true, 0, 0},
    {"^a*", "bcd", true, 0, 0},
    {"^a*", "aab", true, 0, 2},
    {"x*", "abc", false},
    {"x*", "axx", true, 1, 2},
    {"(a*)*b", "aab", true, 0, 3},
    {"", "", true, 0, 0},
    {"", "a", false},
    // Classes.
    {"[]a]", "a]", false},
    {"[!a]", "ab", true, 1, 1},
    {"[^a]", "ab", true, 1, 1},
    {"[\\#ab]", "x#", true, 1, 1},
    {"[a-]", "x-", true, 1, 1},
    {"[-a]", "x-", true, 1, 1},
    {"[z-a]", "-", true, 0, 1},
    {"[z-a]", "m", false},
    {"[a-c]+", "xabcd", true, 1, 3},
    {"[\\]]x", "]x", true, 0, 2},
    {"[\\x41-\\x43]", "aB", true, 1, 1},
    {"[abc", "xb", true, 1, 1},
    {"[^]x", "qx", true, 0, 2},
    {"[\\t\\s]+", "a \t b", true, 1, 3},
    {"[\\x01-\\xff]+", std::string("\x01\x80\xff", 3), true, 0, 3},
    {".", "\n", false},
    {"a.c", "a\nc", false},
    // Ignore case: literals fold, member classes compare exactly, negated classes fold.
    {"a", "A", true, 0, 1, true, true},
    {"a.", "AB", true, 0, 2, true, true},
    {"[a]", "A", false, 0, 0, true, true},
    {"[A]", "a", false, 0, 0, true, true},
    {"[^a]", "A", false, 0, 0, true, true},
    {"[^a]", "b", true, 0, 1, true, true},
    {"[^A]", "a", false, 0, 0, true, true},
    {"ab+", "xABBB", true, 1, 4, true, true},
    {"ab+", "xABBB", false, 0, 0, true, false},
    // Leftmost start, then longest or shortest end.
    {"ab*", "abbb", true, 0, 4, true},
    {"ab*", "abbb", true, 0, 1, false},
    {"abcd|bc", "abc", true, 1, 2},
    {"a|ab", "ab", true, 0, 2, true},
    {"a|ab", "ab", true, 0, 1, false},
    {"b+|ab", "xabbb", true, 1, 2, true},
    {"(ab)+", "ababa", true, 0, 4},
    // The stop mark ends the reported match; the rest must still match.
    {"a@bc", "xabc", true, 1, 1},
    {"a@bc", "xab", false},
    {"(a@b)", "a@b", true, 0, 3},
    {"a+@b", "xaaab", true, 1, 3},
    {"a@b|cd", "cd", true, 0, 2},
    // Paired classes pair by position.
    {"#[<\"].*#[>\"]", "x<a>y", false},
    {"#[<\"].*#[>\"]", "#<a#>", true, 0, 5},
    {"[#<\"].*[#>\"]", "x<a>y", true, 1, 3},
    {"[#<\"].*[#>\"]", "\"a>", false},
    {"[#<\"].*[#>\"]", "\"a\"", true, 0, 3},
    {"[#<\"][a-z]*[#>\"]", "<ab\" <cd>", true, 5, 4},
    {"[#a(]x[#b)]", "AxB", true, 0, 3, true, true},
    {"[#a(]x[#b)]", "(x)", true, 0, 3},
    {"[#a(]x[#b)]", "(xb", false},
    // Counted repetition.
    {"a{2,4}", "aaaaa", true, 0, 4},
    {"a{2,4}", "xa", false},
    {"a{0,2}", "xa{0,2}", true, 1, 6},
    {"a{3,2}", "a{3,2}", true, 0, 6},
    {"(ab){1,2}", "ababab", true, 0, 4},
    {"[0-9]{2,3}", "a12345", true, 1, 3},
    {"{_d}{2,2}", "x12", true, 1, 2},
    {"{_d}+", "ab123", true, 2, 3},
    {"{_i}", "x-42y", true, 1, 3},
    {"{_g}", "v=3.25e+10;", true, 2, 8},
    {"{_a}{_n}*", "1 ab2 ", true, 2, 3},
    {"{undefined}x", "{undefined}x", true, 0, 12},
    {"\\.{2,3}", "a...b", true, 1, 3},
    {"\\.{2,3}", "a.xb", false},
    // Overlapping classes: every match the expression describes is found.
    {"[ab]x|[bc]y", "by", true, 0, 2},
    {"[ab]x|[bc]y", "ax", true, 0, 2},
    {"[ab]x|[bc]y", "cy", true, 0, 2},
    {"[ab]x|[bc]y", "bx", true, 0, 2},
    {"a|[a-z]", "a", true, 0, 1},
    {"[a-m]q|[h-z]r", "kr", true, 0, 2},
    {"[^a]x|[^b]y", "ay", true, 0, 2},
    {".x|[ab]y", "by", true, 0, 2},
    // The leftmost start wins even when a match that starts later ends first.
    {"abcde|c", "xabcde", true, 1, 5},
    {"abc|b", "xxabcb", true, 2, 3},
    {"abc|b", "xxabcb", true, 2, 3, false},
    {"a.c|b", "abc", true, 0, 3},
    {"a(bc|b)d?|c", "zabcd", true, 1, 4},
    {"x[ab]{1,3}y|b", "qxaabyb", true, 1, 5},
    {"x[ab]{1,3}y|b", "qxaaaby", true, 5, 1},
    {"ab*c|b", "abbbbc", true, 0, 6},
    // NUL bytes are ordinary data.
    {"a.c", std::string("xa\0c", 4), true, 1, 3},
    {"[^x]+", std::string("\0\0", 2), true, 0, 2},
    // An escape of 0 ends the expression text.
    {"ab\\0cd.", "abz", true, 0, 2},
};

class MatchTable : public ::testing::TestWithParam<Case> {};

// Each row is a test of its own, so a failed ASSERT ends that row and not the rest of the table.
TEST_P(MatchTable, FindsTheDocumentedMatch) {
    const Case& c = GetParam();
    RegexPtr r = compile_one(c.re);
    ASSERT_TRUE(r);
    MatchResult m;
    bool found = search_string(*r, c.subject, 0, flags(c.longest, c.icase), m);
    ASSERT_EQ(found, c.match);
    // The matched field has to agree with the return value on a failed search too, which is why it
    // is checked before the early return.
    ASSERT_EQ(m.matched, c.match);
    if (!c.match) return;
    EXPECT_EQ(m.offset, c.offset);
    EXPECT_EQ(m.length, c.length);
    EXPECT_EQ(m.start, m.line_start + m.offset);
    // compile_one builds a list of one, whose accept value is its one-based position, and a string
    // search counts as record 1, so all three numbers are 1.
    EXPECT_EQ(m.expression, 1u);
    EXPECT_EQ(m.accept, 1u);
    EXPECT_EQ(m.record, 1u);
}

// The number that ends a test's name is the row's zero-based place in kCases, so a row inserted in
// the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(Regex, MatchTable, ::testing::ValuesIn(kCases));

TEST(Match, SearchFromAnOffsetKeepsTheLineStart) {
    RegexPtr r = compile_one("^ab|cd");
    MatchResult m;
    // The second ab starts at 2, but the caret holds at the start of the line and not where the
    // search begins.
    ASSERT_TRUE(search_string(*r, "abab", 1, flags(), m) == false);
    ASSERT_TRUE(search_string(*r, "abcd", 0, flags(), m));
    EXPECT_EQ(m.offset, 0u);
    ASSERT_TRUE(search_string(*r, "abcd", 1, flags(), m));
    EXPECT_EQ(m.offset, 2u);
    // A start past the end finds nothing; a start equal to the length, as with x*$ below, is still
    // valid and can give an empty match.
    EXPECT_FALSE(search_string(*r, "abcd", 5, flags(), m));
    RegexPtr e = compile_one("x*$");
    ASSERT_TRUE(search_string(*e, "ab", 2, flags(), m));  // the empty match at the end
    EXPECT_EQ(m.offset, 2u);
    EXPECT_EQ(m.length, 0u);
}

TEST(Match, SuccessiveSearchesFromEachMatchEnd) {
    // As gsub searches: each search starts where the last match ended.
    struct Step {
        std::size_t from;
        bool found;
        std::size_t offset, length;
    };
    // In "abcabcd" the attempt at 0 breaks off at the second a, so c at 2 is the first match; the
    // next search starts at 3 and takes "abcd". In "abab" the search from 2 no longer stands at
    // the line start, so ^ab fails and b at 3 matches.
    const struct {
        std::string re, subject;
        std::vector<Step> steps;
    } cases[] = {
        {"ab|b.c", "abxbycab", {{0, true, 0, 2}, {2, true, 3, 3}, {6, true, 6, 2}, {8, false, 0, 0}}},
        {"[aeiou][rnst]", "ernest", {{0, true, 0, 2}, {2, true, 3, 2}, {5, false, 0, 0}}},
        {"abcd|c", "abcabcd", {{0, true, 2, 1}, {3, true, 3, 4}, {7, false, 0, 0}}},
        {"^ab|b", "abab", {{0, true, 0, 2}, {2, true, 3, 1}, {4, false, 0, 0}}},
        {"a(b|cd)$|d", "acdacd", {{0, true, 2, 1}, {3, true, 3, 3}, {6, false, 0, 0}}},
    };
    for (const auto& c : cases) {
        RegexPtr r = compile_one(c.re);
        ASSERT_TRUE(r);
        for (const Step& st : c.steps) {
            MatchResult m;
            bool found = search_string(*r, c.subject, st.from, flags(), m);
            ASSERT_EQ(found, st.found) << c.re << " from " << st.from;
            if (!found) continue;
            EXPECT_EQ(m.offset, st.offset) << c.re << " from " << st.from;
            EXPECT_EQ(m.length, st.length) << c.re << " from " << st.from;
        }
    }
}

TEST(Match, ListReportsTheMatchedExpression) {
    struct ListCase {
        std::vector<std::string> res;
        std::string subject;
        bool longest;
        std::size_t offset, length;
        uint32_t expr;
    };
    // The earliest start wins, then the length asked for, then the lower number. On "abc" the list
    // x, ab., ab gives expression 2 with 3 bytes for longest, and expression 3 with 2 bytes for
    // shortest. For "cat" both c.t and [a-z]at take 3 bytes, so whichever stands first is
    // reported.
    const ListCase cases[] = {
        {{"b.", "a."}, "xab", true, 1, 2, 2},
        {{"a.", "a."}, "ab", true, 0, 2, 1},
        {{"x", "ab.", "ab"}, "abc", true, 0, 3, 2},
        {{"x", "ab.", "ab"}, "abc", false, 0, 2, 3},
        {{"c.t", "[a-z]at"}, "cat", true, 0, 3, 1},
        {{"[a-z]at", "c.t"}, "cat", true, 0, 3, 1},
        {{"z+", "^a", "a$"}, "a", true, 0, 1, 2},
        {{"q.", "^a", "ab"}, "ab", true, 0, 2, 3},
        {{"q.", "^a", "ab"}, "ab", false, 0, 1, 2},
        {{"a@b", "ac"}, "ac", true, 0, 2, 2},
    };
    for (const ListCase& c : cases) {
        RegexPtr r = compile_list(c.res);
        ASSERT_TRUE(r);
        MatchResult m;
        ASSERT_TRUE(search_string(*r, c.subject, 0, flags(c.longest), m)) << c.res[0];
        EXPECT_EQ(m.offset, c.offset) << c.res[0];
        EXPECT_EQ(m.length, c.length) << c.res[0];
        EXPECT_EQ(m.expression, c.expr) << c.res[0];
        // compile_list numbers the accept values from 1 in list order, so they equal the
        // expression number here.
        EXPECT_EQ(m.accept, c.expr) << c.res[0];
    }
}

TEST(Match, AcceptValuesComeFromTheSupplier) {
    // Two expressions share the accept value 7, so a caller that must tell them apart needs the
    // expression number: "hotdog" gives accept 7 from expression 2.
    std::vector<ExpressionText> list{{"ca.", 7}, {"do.", 7}, {"b.rd", 9}};
    ListSupplier supplier(list);
    RegexPtr r(compile_regex_list(supplier));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->expression_count(), 3u);
    MatchResult m;
    ASSERT_TRUE(search_string(*r, "a bird", 0, flags(), m));
    EXPECT_EQ(m.expression, 3u);
    EXPECT_EQ(m.accept, 9u);
    ASSERT_TRUE(search_string(*r, "hotdog", 0, flags(), m));
    EXPECT_EQ(m.expression, 2u);
    EXPECT_EQ(m.accept, 7u);
    r->source_subscripts = {"k1", "k2", "k3"};
    // Subscripts are looked up by one-based expression number, so 3 reads the last entry and 4
    // gives null.
    ASSERT_NE(r->source_subscript(3), nullptr);
    EXPECT_EQ(*r->source_subscript(3), "k3");
    EXPECT_EQ(r->source_subscript(4), nullptr);
}

TEST(Match, LongSubjectsAndLongExpressions) {
    // No 16-bit or 4096-byte limit anywhere: a match beyond 70000 bytes, and an
    // expression of 100000 alternatives.
    std::string subject(70000, 'x');
    subject += "needle";
    subject += std::string(100, 'y');
    // The first alternative needs the end of the line, but 100 y follow the word, so the second
    // one has to match.
    RegexPtr r = compile_one("ne+dle$|needle");
    MatchResult m;
    ASSERT_TRUE(search_string(*r, subject, 0, flags(), m));
    EXPECT_EQ(m.offset, 70000u);
    EXPECT_EQ(m.length, 6u);

    std::string big;
    for (int i = 0; i < 100000; ++i) {
        if (i) big += '|';
        big += "w" + std::to_string(i) + "z";
    }
    RegexPtr b = compile_one(big);
    ASSERT_TRUE(search_string(*b, "..w99999z..", 0, flags(), m));
    EXPECT_EQ(m.offset, 2u);
    EXPECT_EQ(m.length, 7u);
    // The text agrees with the alternative w10000z for six bytes and then has another 0 in place
    // of the z.
    EXPECT_FALSE(search_string(*b, "w100000z", 0, flags(), m));
}

TEST(Match, DeepNestingIsHandledWithoutNativeRecursion) {
    // The 100000 pairs leave a+b in effect, which takes "aab" at 1. Code that called itself once
    // per level could exhaust the native stack here.
    std::string re(100000, '(');
    re += "a";
    re += std::string(100000, ')');
    re += "+b";
    RegexPtr r = compile_one(re);
    ASSERT_TRUE(r);
    MatchResult m;
    ASSERT_TRUE(search_string(*r, "xaab", 0, flags(), m));
    EXPECT_EQ(m.offset, 1u);
    EXPECT_EQ(m.length, 3u);
}

TEST(Match, ReachedEndTellsWhenMoreDataCouldMatter) {
    MatchResult m;
    RegexPtr nl = compile_one("\\n+");
    ASSERT_TRUE(search_string(*nl, "ab\n\n", 0, flags(), m));
    EXPECT_TRUE(m.reached_end);  // more line feeds could follow
    ASSERT_TRUE(search_string(*nl, "ab\n\nc", 0, flags(), m));
    EXPECT_FALSE(m.reached_end);
    RegexPtr crlf = compile_one("\r\n");
    EXPECT_FALSE(search_string(*crlf, "abc\r", 0, flags(), m));
    // The flag concerns a match still open at the end, not merely that the last byte was read: a
    // trailing \r may begin the pair, while "abc" leaves nothing pending.
    EXPECT_TRUE(m.reached_end);
    EXPECT_FALSE(search_string(*crlf, "abc", 0, flags(), m));
    EXPECT_FALSE(m.reached_end);
    RegexPtr re = compile_one("ab.d");
    // The same rule through the automaton: "ab" at the end could go on, but in "xxabcx" the last x
    // rules out the d.
    EXPECT_FALSE(search_string(*re, "xxab", 0, flags(), m));
    EXPECT_TRUE(m.reached_end);
    EXPECT_FALSE(search_string(*re, "xxabcx", 0, flags(), m));
    EXPECT_FALSE(m.reached_end);
}

TEST(Match, TerminatorAwareDollar) {
    // A record "abc" whose terminator "\n" is part of the searched data: `$` holds at
    // the line end and inside the terminator, and a match may take the terminator.
    RegexPtr r = compile_one("c$");
    MatchRequest req;
    req.expression = r.get();
    TextContext ctx;
    ctx.text = "abc\nzz";
    // line_end is the offset of the terminator and terminator its length, so 4 of the 6 bytes are
    // searched and zz is out of reach.
    ctx.line_end = 3;
    ctx.terminator = 1;
    MatchResult m;
    ASSERT_TRUE(match_dispatch(req, ctx, m));
    EXPECT_EQ(m.offset, 2u);
    EXPECT_EQ(m.length, 1u);
    RegexPtr t = compile_one("c\\n");
    ASSERT_TRUE(match_dispatch(MatchRequest{t.get(), {}, SearchMode::String}, ctx, m));
    EXPECT_EQ(m.length, 2u);
    RegexPtr z = compile_one("z.");  // beyond the terminator: not searched
    EXPECT_FALSE(match_dispatch(MatchRequest{z.get(), {}, SearchMode::String}, ctx, m));
}

}  // namespace
}  // namespace orvik::test
