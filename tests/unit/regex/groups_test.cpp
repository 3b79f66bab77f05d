// Group positions: where a group starts and ends in a match, groups of a list's later
// expressions, the numbering limits, and results that outlive their expression.
#include <gtest/gtest.h>

#include "regex_test_util.h"

namespace orvik::test {
namespace {

// Searches strings with group tracking on and compares the positions that group_position reads out
// of the result with expected ones. A table drives the main check: a row's expressions are
// compiled as one list, its subject is searched, and each expected span is looked up by depth and
// index. The remaining tests cover out-of-range numbers, searches without tracking, a result kept
// after its expression is freed, and reuse of the result's vector.
struct Span {
    unsigned depth, index;
    bool present;
    std::size_t start, length;
};

// The offset counts from the start of the subject, while the spans count from the match: "(a)(b)"
// in "xab" has offset 1, and its first group starts at 0.
struct GroupCase {
    std::vector<std::string> res;
    std::string subject;
    std::size_t offset, length;
    std::vector<Span> groups;
    bool longest = true;
};

TEST(Groups, Table) {
    // A group is named by nesting depth, then by its place among the groups of that depth: in
    // "(a)((b)(c))", c is 2.2. A repeated group spans all its rounds, so "(a|b)+" on "abab" gives
    // 4 bytes from 0. A group that took no bytes counts as absent, as in "x(a*)y" on "xy".
    const GroupCase cases[] = {
        {{"(a)(b)"}, "xab", 1, 2, {{1, 1, true, 0, 1}, {1, 2, true, 1, 1}}},
        {{"((a)b)c"}, "abc", 0, 3, {{1, 1, true, 0, 2}, {2, 1, true, 0, 1}}},
        {{"(a)((b)(c))"}, "abc", 0, 3, {{1, 1, true, 0, 1}, {1, 2, true, 1, 2}, {2, 1, true, 1, 1}, {2, 2, true, 2, 1}}},
        {{"(a|b)+"}, "abab", 0, 4, {{1, 1, true, 0, 4}}},
        {{"(ab)+"}, "ababa", 0, 4, {{1, 1, true, 0, 4}}},
        {{"x(a)?y"}, "xy", 0, 2, {{1, 1, false, 0, 0}}},
        {{"x(a*)y"}, "xy", 0, 2, {{1, 1, false, 0, 0}}},
        {{"x(a*)y"}, "xaay", 0, 4, {{1, 1, true, 1, 2}}},
        {{"(^)"}, "abc", 0, 0, {{1, 1, false, 0, 0}}},
        {{"(^a)"}, "ab", 0, 1, {{1, 1, true, 0, 1}}},
        {{"([0-9]+)\\.([0-9]+)"}, "v 12.345;", 2, 6, {{1, 1, true, 0, 2}, {1, 2, true, 3, 3}}},
        {{"((((((((a))))))))"}, "a", 0, 1, {{1, 1, true, 0, 1}, {7, 1, true, 0, 1}, {8, 1, false, 0, 0}}},
        // The second expression of a list reports its own groups.
        {{"z(x)", "(a)(b)"}, "ab", 0, 2, {{1, 1, true, 0, 1}, {1, 2, true, 1, 1}}},
        // Every thread whose edge takes a byte contributes its groups: both groups of
        // (a+)(a+) cover the bytes either could have taken.
        {{"(a+)(a+)"}, "aaa", 0, 3, {{1, 1, true, 0, 3}, {1, 2, true, 1, 2}}},
        // The stop mark: groups still follow the whole attempt up to its acceptance.
        {{"(a)@(b)"}, "ab", 0, 1, {{1, 1, true, 0, 1}, {1, 2, true, 1, 1}}},
    };
    for (const GroupCase& c : cases) {
        RegexPtr r = compile_list(c.res);
        ASSERT_TRUE(r);
        MatchResult m;
        ASSERT_TRUE(search_string(*r, c.subject, 0, flags(c.longest, false, true), m)) << c.res[0];
        EXPECT_EQ(m.offset, c.offset) << c.res[0];
        EXPECT_EQ(m.length, c.length) << c.res[0];
        EXPECT_TRUE(m.groups_valid) << c.res[0];
        for (const Span& s : c.groups) {
            auto g = group_position(m, s.depth, s.index);
            ASSERT_EQ(g.has_value(), s.present) << c.res[0] << " group " << s.depth << "." << s.index;
            if (!s.present) continue;
            EXPECT_EQ(g->start, s.start) << c.res[0] << " group " << s.depth << "." << s.index;
            EXPECT_EQ(g->length, s.length) << c.res[0] << " group " << s.depth << "." << s.index;
        }
    }
}

TEST(Groups, WholeMatchAndLimits) {
    RegexPtr r = compile_one("(b+)c");
    MatchResult m;
    ASSERT_TRUE(search_string(*r, "abbc", 0, flags(true, false, true), m));
    auto whole = group_position(m, 0, 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->start, 0u);
    EXPECT_EQ(whole->length, 3u);
    // A zero in either number still yields a position, even with 5 or 3 in the other place, though
    // the expression has one group.
    EXPECT_TRUE(group_position(m, 0, 5));
    EXPECT_TRUE(group_position(m, 3, 0));
    // Depth 8 and index 32 are past the limits; 2.1 is within them, but nothing is nested in the
    // one group.
    EXPECT_FALSE(group_position(m, 8, 1));
    EXPECT_FALSE(group_position(m, 1, 32));
    EXPECT_FALSE(group_position(m, 2, 1));
    MatchResult none;
    EXPECT_FALSE(group_position(none, 0, 0));
}

TEST(Groups, OnlyThirtyOneGroupsPerDepthAreTagged) {
    std::string re;
    for (int i = 0; i < 33; ++i) re += "(x)";
    // The final dot is an operator here, so the list goes to the automaton; 33 bare groups would
    // be a plain string.
    re += ".";
    RegexPtr r = compile_one(re);
    MatchResult m;
    ASSERT_TRUE(search_string(*r, std::string(33, 'x') + "!", 0, flags(true, false, true), m));
    EXPECT_EQ(m.length, 34u);
    auto g = group_position(m, 1, 31);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->start, 30u);
    EXPECT_FALSE(group_position(m, 1, 32));
}

TEST(Groups, NotTrackedUnlessAsked) {
    RegexPtr r = compile_one("(a)b.");
    MatchResult m;
    ASSERT_TRUE(search_string(*r, "abc", 0, flags(true, false, false), m));
    EXPECT_FALSE(m.groups_valid);
    EXPECT_FALSE(group_position(m, 1, 1));
    RegexPtr plain = compile_one("ab.");
    ASSERT_TRUE(search_string(*plain, "abc", 0, flags(true, false, true), m));
    EXPECT_FALSE(group_position(m, 1, 1));
}

TEST(Groups, ACopiedResultOutlivesItsExpression) {
    MatchResult last;
    // The result points into the subject, so the string is declared outside the block and outlives
    // the expression.
    std::string subject = "key=value";
    {
        RegexPtr r = compile_one("([a-z]+)=([a-z]+)");
        MatchResult m;
        ASSERT_TRUE(search_string(*r, subject, 0, flags(true, false, true), m));
        last = m;
    }  // the dynamic expression is freed here
    auto g = group_position(last, 1, 2);
    ASSERT_TRUE(g);
    EXPECT_EQ(std::string(last.start + g->start, g->length), "value");
}

TEST(Groups, ResultVectorKeepsItsCapacity) {
    RegexPtr r = compile_one("(a)(b)(c)(d).");
    MatchResult m;
    ASSERT_TRUE(search_string(*r, "abcde", 0, flags(true, false, true), m));
    // Taken after the first search, which has sized the vector for four groups; an equal pointer
    // after a hundred more shows that the storage was reused.
    const GroupSpan* data = m.groups.data();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(search_string(*r, "xabcde", 0, flags(true, false, true), m));
    EXPECT_EQ(m.groups.data(), data);  // no reallocation between searches
    EXPECT_EQ(m.groups.size(), 4u);
}

}  // namespace
}  // namespace orvik::test
