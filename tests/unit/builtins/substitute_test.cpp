// match, sub, gsub, index, split and resetre: tables of calls with their
// results and effects (RSTART/RLENGTH, the rewritten target, the fields), the
// replacement specials, a replacement evaluated once per match, empty
// matches, expressions from arrays and constants, and the error cases.
#include <gtest/gtest.h>

#include "driver/diag.h"
#include "substitute_fixture.h"

namespace orvik {
namespace {

using namespace test;

// Runs the text builtins through the fixture's call() and call_int(), then looks at what the call
// left behind: the RSTART and RLENGTH cells, the target's text and type, and the fixture's notes
// in seen and last_match. Tables hold the plain cases; tests that need a callback pass Deferred()
// as the replacement and a lambda that yields its text at each match. Settings such as IGNORECASE
// and names.vars last from one call to the next within a test, so the order of steps matters. kNul
// is built by count because a "\0" literal taken as a C string would be empty.
const std::string kNul(1, '\0');

class Matching : public MatchingTest {};

// ---- match -----------------------------------------------------------------------

TEST_F(Matching, MatchSetsRstartAndRlength) {
    // start is both the returned value and RSTART, counted from 1. No match gives 0 and 0, while
    // an empty match at the front gives 1 and 0. In abc the expression abcd|bc fails at the a,
    // since there is no d, and then finds bc at 2 with length 2.
    struct Row {
        Val subject, pattern;
        int32_t start, length;
    } rows[] = {
        {S("foobar"), R("o+"), 2, 2},
        {S("abc"), R("x"), 0, 0},
        {S("abcd"), R("abcd|bc"), 1, 4},
        {S("abc"), R("abcd|bc"), 2, 2},
        {S("a.c"), S("."), 2, 1},           // one character: a plain dot
        {S("abc"), S("."), 0, 0},
        {S("abc"), S("b."), 2, 2},
        {S("abc"), S(""), 0, 0},            // the empty expression is ^$
        {S(""), S(""), 1, 0},
        {S("x12.5"), F(2.5), 3, 3},         // a number matches itself literally
        {S("x1235"), F(2.5), 0, 0},
        {I(4711), S("71"), 2, 2},
        {S("a" + kNul + "b"), S("b"), 3, 1},
        {S("xaby"), R("a@b"), 2, 1},        // the stop mark ends the reported match
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pattern.s + " in " + r.subject.s);
        // This call comes first because the checks below read the cells it sets. Rows that fail
        // follow rows that match, so the zeros in RSTART and RLENGTH show that a failed match
        // resets them.
        EXPECT_EQ(call_int(bi_match, {V(r.subject), V(r.pattern)}), r.start);
        EXPECT_EQ(builtin_cell(V_RSTART)->type, VT_INT);
        EXPECT_EQ(int_var(V_RSTART), r.start);
        EXPECT_EQ(int_var(V_RLENGTH), r.length);
    }
}

TEST_F(Matching, MatchFollowsLongestExpAndIgnorecase) {
    EXPECT_EQ(call_int(bi_match, {V(S("xabbb")), V(R("ab*"))}), 2);
    EXPECT_EQ(int_var(V_RLENGTH), 4);
    // With LONGEST_EXP at 0 the b* takes as little as it can: the match still starts at 2 but is
    // just the a, so RLENGTH drops from 4 to 1.
    cell_set_int(builtin_cell(V_LONGEST_EXP), 0);
    EXPECT_EQ(call_int(bi_match, {V(S("xabbb")), V(R("ab*"))}), 2);
    EXPECT_EQ(int_var(V_RLENGTH), 1);
    cell_set_int(builtin_cell(V_LONGEST_EXP), 1);

    EXPECT_EQ(call_int(bi_match, {V(S("xABC")), V(S("bc"))}), 0);
    cell_set_int(builtin_cell(V_IGNORECASE), 1);
    EXPECT_EQ(call_int(bi_match, {V(S("xABC")), V(S("bc"))}), 3);
}

TEST_F(Matching, MatchRecordsTheLastMatchWithItsGroups) {
    seen.matches.clear();
    EXPECT_EQ(call_int(bi_match, {V(S("zzabcd")), V(R("a(b)(c)"))}), 3);
    ASSERT_EQ(seen.matches, std::vector<std::string>{"abc"});
    EXPECT_FALSE(last_on_record);
    std::optional<GroupPosition> g = group_position(last_match, 1, 2);
    ASSERT_TRUE(g.has_value());
    // A group's start counts from the start of the match, so the match offset is added to index
    // the subject: in zzabcd 2 + 2 reaches the c. The ASSERT above must come first, since g is
    // read here without another check.
    EXPECT_EQ(last_subject.substr(last_match.offset + g->start, g->length), "c");

    // The record as subject is reported as such; a failed match records nothing.
    set_record("xay");
    EXPECT_EQ(call_int(bi_match, {Var(record()), V(R("a"))}), 2);
    EXPECT_TRUE(last_on_record);
    EXPECT_EQ(call_int(bi_match, {V(S("q")), V(R("a"))}), 0);
    EXPECT_EQ(seen.matches.size(), 2u);
}

// ---- sub and gsub --------------------------------------------------------------------

struct SubRow {
    BuiltinHandler fn;
    Val pattern;
    std::string replacement;
    std::string target;
    int32_t count;
    std::string result;
};

TEST_F(Matching, SubAndGsubRewriteTheTarget) {
    // C++ halves the backslashes first, so "\\\\&" reaches the builtin as two backslashes and an
    // &. An odd run before & loses its last backslash and makes the & plain; an even run stays
    // whole and the & becomes the match. In the $$ forms the digit before the point is the depth
    // and the digits after it the group, so $$1.2$$1.1 swaps the b and c of abcd to give acbd.
    const SubRow rows[] = {
        {bi_gsub, R("a"), "[&]", "banana", 3, "b[a]n[a]n[a]"},
        {bi_sub, R("a"), "[&]", "banana", 1, "b[a]nana"},
        {bi_gsub, R("a"), "\\&", "banana", 3, "b&n&n&"},     // an escaped & is plain
        {bi_gsub, R("a"), "", "banana", 3, "bnn"},
        {bi_gsub, R("an"), "&&", "banana", 2, "banananana"},
        {bi_sub, R("(b)(c)"), "$$1.2$$1.1", "abcd", 1, "acbd"},
        {bi_sub, R("((a)b)"), "<$$2|$$1|$$01>", "xab", 1, "x<a|ab|ab>"},  // $$2 is group 2.1
        {bi_sub, R("b"), "<$$0|$$00.0|$$0.>", "abc", 1, "a<b|b|b.>c"},
        {bi_sub, R("(b)"), "<$$0.1>", "abc", 1, "a<b>c"},     // 0.1 becomes group 1.1
        {bi_sub, R("(b)"), "<$$1.5>", "abc", 1, "a<>c"},      // a group it lacks is empty
        {bi_sub, R("(b)"), "<$$8|$$1.45>", "abc", 1, "a<$$8|$$1.45>c"},  // beyond the limits
        {bi_sub, R("(b)"), "<$$1.123>", "abc", 1, "a<3>c"},   // two digits: group 1.12
        {bi_sub, R("(b)"), "<$$$1>", "abc", 1, "a<$b>c"},
        {bi_sub, R("b"), "\\$$0", "abc", 1, "a$$0c"},
        {bi_sub, R("b"), "\\\\&", "abc", 1, "a\\\\bc"},        // even backslashes: & is live
        {bi_sub, R("b"), "\\\\\\&", "abc", 1, "a\\\\&c"},
        {bi_gsub, R("x"), "y", "abc", 0, "abc"},
        {bi_gsub, R("b"), "x", "a" + kNul + "b" + kNul + "b", 2, "a" + kNul + "x" + kNul + "x"},
        {bi_sub, R("^a"), "X", "aaa", 1, "Xaa"},
        {bi_gsub, R("^a"), "X", "aaa", 1, "Xaa"},             // ^ only at the very start
        {bi_gsub, S("{_d}+"), "#", "a1b22c333", 3, "a#b#c#"},
        {bi_gsub, I(1), "one", "a1b1", 2, "aonebone"},
    };
    for (const SubRow& r : rows) {
        SCOPED_TRACE(r.pattern.s + " -> " + r.replacement + " in " + r.target);
        Cell* t = named("t", S(r.target));
        seen.assigned.clear();
        EXPECT_EQ(call_int(r.fn, {V(r.pattern), V(S(r.replacement)), Var(t)}), r.count);
        EXPECT_EQ(text_of(t), r.result);
        EXPECT_EQ(t->type, VT_STRING);
        EXPECT_TRUE(seen.assigned.empty()) << "only permanent Cells have effects";
    }
}

TEST_F(Matching, EmptyMatchesEndTheLoopAndAreReplacedOnce) {
    // An empty match uses up no text, so a search resumed at the same place could find it again
    // forever; the counts pin down where the loop stops. For (^)|b in abc the empty match at the
    // front gives the first -, then b is still found further on, so the count is 2 and the text
    // -a-c.
    const SubRow rows[] = {
        {bi_gsub, R("x*$"), "!", "ab", 1, "ab!"},       // one empty match at the end
        {bi_gsub, R("x*$"), "!", "", 1, "!"},
        {bi_gsub, R("(^)"), "-", "abc", 1, "-abc"},
        {bi_gsub, R("^x*"), "-", "abc", 1, "-abc"},
        {bi_gsub, R("($)"), "!", "abc", 1, "abc!"},
        {bi_gsub, R("b*"), "-", "abc", 1, "a-c"},       // x* needs at least one x
        {bi_gsub, R("(^)|b"), "-", "abc", 2, "-a-c"},
        // The search goes on at the end of the text after a match that ends
        // there: x*$ then matches the empty end once more.
        {bi_gsub, R("x*$"), "!", "abx", 2, "ab!!"},
    };
    for (const SubRow& r : rows) {
        SCOPED_TRACE(r.pattern.s + " -> " + r.replacement + " in " + r.target);
        Cell* t = named("t", S(r.target));
        EXPECT_EQ(call_int(r.fn, {V(r.pattern), V(S(r.replacement)), Var(t)}), r.count);
        EXPECT_EQ(text_of(t), r.result);
    }
}

TEST_F(Matching, NoMatchLeavesTheTargetAsItWas) {
    Cell* t = named("t", I(11));
    // The integer is searched as the text 11, yet without a match that text is not stored back, so
    // the cell keeps its type.
    EXPECT_EQ(call_int(bi_gsub, {V(R("x")), V(S("y")), Var(t)}), 0);
    EXPECT_EQ(t->type, VT_INT);
    // A match makes it a string, even when the text looks like a number.
    EXPECT_EQ(call_int(bi_gsub, {V(R("1")), V(S("2")), Var(t)}), 2);
    EXPECT_EQ(t->type, VT_STRING);
    EXPECT_EQ(text_of(t), "22");
}

TEST_F(Matching, TheCallsLastMatchIsTheOneLeftForDollarDollar) {
    Cell* t = named("t", S("ab cde f"));
    seen.matches.clear();
    EXPECT_EQ(call_int(bi_gsub, {V(R("[a-z][a-z]+")), V(S("x")), Var(t)}), 2);
    EXPECT_EQ(seen.matches, std::vector<std::string>{"cde"});
    EXPECT_FALSE(last_on_record);
    seen.matches.clear();
    // The target is now x x f. A deferred replacement may ask for the current match, so each one
    // is recorded before its evaluation, and the list holds three entries where fixed text left
    // one.
    EXPECT_EQ(call_int(bi_gsub, {V(R("[a-z]")), Deferred(), Var(t)}, [] { return "y"; }), 3);
    EXPECT_EQ(seen.matches, (std::vector<std::string>{"x", "x", "f"}));
    seen.matches.clear();
    EXPECT_EQ(call_int(bi_sub, {V(R("q")), V(S("x")), Var(t)}), 0);
    EXPECT_TRUE(seen.matches.empty());
}

TEST_F(Matching, TwoArgumentsRewriteTheRecordWithItsEffects) {
    set_record("one two");
    seen.assigned.clear();
    // With two arguments the target is the record. Both o's are replaced, but the assignment is
    // noted once for the whole call, not once per replacement.
    EXPECT_EQ(call_int(bi_gsub, {V(R("o")), V(S("0"))}), 2);
    EXPECT_EQ(text_of(record()), "0ne tw0");
    ASSERT_EQ(seen.assigned.size(), 1u);
    EXPECT_EQ(seen.assigned[0], record());
    seen.assigned.clear();
    EXPECT_EQ(call_int(bi_sub, {V(R("q")), V(S("0"))}), 0);
    EXPECT_TRUE(seen.assigned.empty());
}

TEST_F(Matching, ReplacementIsEvaluatedOncePerMatchAndSeesIt) {
    Cell* t = named("t", S("a1b22c333"));
    evaluations = 0;
    // The lambda reads the newest entry of seen.matches, so it gets the right text only if the
    // match is recorded before the replacement is evaluated.
    int32_t n = call_int(bi_gsub, {V(R("[0-9]+")), Deferred(), Var(t)},
                         [this] { return "<" + seen.matches.back() + ">"; });
    EXPECT_EQ(n, 3);
    EXPECT_EQ(evaluations, 3);
    EXPECT_EQ(text_of(t), "a<1>b<22>c<333>");
    // Specials in the evaluated text are expanded against the same match.
    evaluations = 0;
    Cell* u = named("u", S("xb22yb2"));
    n = call_int(bi_sub, {V(R("b(2+)")), Deferred(), Var(u)}, [] { return "[$$1|&]"; });
    EXPECT_EQ(n, 1);
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(text_of(u), "x[22|b22]yb2");
    // No match: the replacement is never evaluated.
    evaluations = 0;
    EXPECT_EQ(call_int(bi_gsub, {V(R("q")), Deferred(), Var(t)}, [] { return "x"; }), 0);
    EXPECT_EQ(evaluations, 0);
}

TEST_F(Matching, ExitInsideTheReplacementEndsTheLoop) {
    static int control = 0;
    control = 0;
    g_run_control = [] { return control; };
    Cell* t = named("t", S("aaaa"));
    evaluations = 0;
    int32_t n = call_int(bi_gsub, {V(R("a")), Deferred(), Var(t)}, [this] {
        // evaluations is raised before the lambda runs, so 2 means the second match. That match
        // still gets its b; the loop then stops on the nonzero control and the rest is kept, which
        // turns aaaa into bbaa.
        if (evaluations == 2) control = 65;
        return std::string("b");
    });
    EXPECT_EQ(n, 2);
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(text_of(t), "bbaa");
}

TEST_F(Matching, AnArrayPatternSetsMatchIndexBeforeEachReplacement) {
    // The element cat holds c.t, so cot is reported under the index cat although its own text is
    // different. MATCH_INDEX has to be set at each match, before the lambda reads it.
    Cell* pats = named("pats", S(""));
    cell_set_text(array_element_text(pats, "cat"), "c.t");
    cell_set_text(array_element_text(pats, "dog"), "dog");
    Cell* t = named("t", S("dog cot cat"));
    int32_t n = call_int(bi_gsub, {Var(pats), Deferred(), Var(t)},
                         [] { return "<" + text_of(builtin_cell(V_MATCH_INDEX)) + ">"; });
    EXPECT_EQ(n, 3);
    EXPECT_EQ(text_of(t), "<dog> <cat> <cat>");
    // The array's expression is compiled once and kept with it.
    CompiledRegex* cached = pats->regex_cache;
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(call_int(bi_match, {V(S("xdog")), Var(pats)}), 2);
    EXPECT_EQ(pats->regex_cache, cached);
}

TEST_F(Matching, ReplacementThatDropsThePatternsCacheIsSafe) {
    // The replacement deletes the array's elements (which drops its compiled
    // expression) while the loop still searches with it.
    Cell* pats = named("pats", S(""));
    cell_set_text(array_element_int(pats, 1), "a");
    cell_set_text(array_element_int(pats, 2), "b");
    Cell* t = named("t", S("abab"));
    // In abab the first a is found with the array and becomes -. The lambda then leaves pats as
    // the plain text b, so the following b is replaced, the second a is copied and the last b is
    // replaced: --a- after 3 replacements. Later runs of the lambda set the same b again.
    int32_t n = call_int(bi_gsub, {Var(pats), Deferred(), Var(t)}, [pats] {
        array_clear(pats);
        cell_set_text(pats, "b");
        return std::string("-");
    });
    // After the first match the "array" is the scalar b: only the b's follow.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(text_of(t), "--a-");
}

TEST_F(Matching, VariableSpecialNamesAGroup) {
    // The values are texts because the digits after the point are read as written: 2.02 is depth
    // 2, group 2, which is the b here, while 2.1 is group 10. The texts 0 and x both come out as
    // the whole match.
    names.vars = {{"one", "1"},  {"two", "2"},  {"deep", "2.02"},
                  {"tenth", "2.1"}, {"zero", "0"}, {"word", "x"}};
    const SubRow rows[] = {
        // two is group 1.2, which this expression lacks; 2.1 names group 2.10
        {bi_sub, R("((a)(b))"), "<$${one}|$${two}|$${deep}|$${tenth}>", "xab", 1, "x<ab||b|>"},
        {bi_sub, R("((a)(b))"), "<$${zero}|$${word}>", "xab", 1, "x<ab|ab>"},
        {bi_sub, R("(a)"), "<$${nope}>", "xab", 1, "x<$${nope}>b"},
        {bi_sub, R("(a)"), "<\\$${one}>", "xab", 1, "x<\\$${one}>b"},
    };
    for (const SubRow& r : rows) {
        SCOPED_TRACE(r.replacement);
        Cell* t = named("t", S(r.target));
        EXPECT_EQ(call_int(r.fn, {V(r.pattern), V(S(r.replacement)), Var(t)}), r.count);
        EXPECT_EQ(text_of(t), r.result);
    }
}

TEST(GroupOfValue, DigitsAsWritten) {
    // The number before the point is the depth and the two digits after it are the index; a single
    // digit is padded, so 1.2 gives 20. Without a point the number is an index at depth 1, except
    // that 0 gives 0 and 0. Values out of range are pulled in: 0.5 becomes depth 1 with 50 cut to
    // 31, 2.0 gets index 1, and 9.99 becomes 7 and 31. Text that is not wholly a number gives 0
    // and 0.
    struct Row {
        const char* text;
        unsigned depth, index;
    } rows[] = {
        {"2", 1, 2},    {"0", 0, 0},     {"40", 1, 31},  {"1.02", 1, 2},  {"1.2", 1, 20},
        {"0.5", 1, 31}, {"3", 1, 3},     {"9.99", 7, 31}, {"2.0", 2, 1},  {"abc", 0, 0},
        {"-3", 0, 0},   {"2x", 0, 0},    {"0x1f", 1, 31}, {"1e0", 1, 1},  {"", 0, 0},
    };
    for (const Row& r : rows) {
        // 99 is outside both ranges, so an output that is not written shows up as a failure.
        unsigned d = 99, i = 99;
        group_of_value(r.text, &d, &i);
        EXPECT_EQ(d, r.depth) << r.text;
        EXPECT_EQ(i, r.index) << r.text;
    }
}

TEST_F(Matching, LongTextsAreRewrittenWholeWithoutMessages) {
    std::string big;
    for (int i = 0; i < 100000; ++i) big += "ab";
    Cell* t = named("t", S(big));
    testing::internal::CaptureStderr();
    EXPECT_EQ(call_int(bi_gsub, {V(R("a")), V(S("xyz")), Var(t)}), 100000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::string_view r = t->text();
    ASSERT_EQ(r.size(), 400000u);
    EXPECT_EQ(r.substr(0, 8), "xyzbxyzb");
    EXPECT_EQ(r.substr(r.size() - 4), "xyzb");
}

TEST_F(Matching, ThirdArgumentMustBeAVariable) {
    EXPECT_EXIT(call(bi_sub, {V(R("a")), V(S("b")), V(I(5))}, nullptr), ::testing::ExitedWithCode(4),
                "Error \\(4220\\): Third Argument For '\\(g\\)sub' Function Must Be A Variable\\.");
    EXPECT_EXIT(call(bi_gsub, {V(R("a")), V(S("b")), V(S("x"))}, nullptr),
                ::testing::ExitedWithCode(4), "Error \\(4220\\)");
}

TEST_F(Matching, AnExpressionThatDoesNotCompileIsError4030) {
    EXPECT_EXIT(call(bi_match, {V(S("abc")), V(S("*a"))}, nullptr), ::testing::ExitedWithCode(4),
                "Error \\(4030\\): Unable To Compile Regular Expression");
    Cell* c = cell_new();
    cell_set_text(c, "*a");
    // Starts as true so that the check for false proves the hook wrote it on failure.
    bool owned = true;
    EXPECT_EQ(cell_regex_hook(c, &owned), nullptr);
    EXPECT_FALSE(owned);
    cell_set_text(c, "a+");
    CompiledRegex* re = cell_regex_hook(c, &owned);
    ASSERT_NE(re, nullptr);
    EXPECT_TRUE(owned);
    free_compiled_regex(re);
    cell_release(c);
}

// ---- index -----------------------------------------------------------------------------

TEST_F(Matching, IndexFindsThePlainSubstring) {
    struct Row {
        Val s, t;
        // Positions with IGNORECASE at 0 and at 1, with 0 for not found. An empty t is found at 1,
        // even in an empty s; numbers are searched as their digits, so 34 is at 3 in 12345.
        int32_t plain, folded;
    } rows[] = {
        {S("Hello"), S("LL"), 0, 3},  {S("Hello"), S("ll"), 3, 3}, {S("abc"), S(""), 1, 1},
        {S(""), S("a"), 0, 0},        {S(""), S(""), 1, 1},         {S("abcabc"), S("ca"), 3, 3},
        {S("a.c"), S("."), 2, 2},     {I(12345), I(34), 3, 3},
        {S("a" + kNul + "bc"), S(kNul + "b"), 2, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.s.s + " / " + r.t.s);
        EXPECT_EQ(call_int(bi_index, {V(r.s), V(r.t)}), r.plain);
        cell_set_int(builtin_cell(V_IGNORECASE), 1);
        EXPECT_EQ(call_int(bi_index, {V(r.s), V(r.t)}), r.folded);
        cell_set_int(builtin_cell(V_IGNORECASE), 0);
    }
}

// ---- split -------------------------------------------------------------------------------

struct SplitRow {
    Val text;
    bool with_separator;
    Val separator;
    std::vector<std::string> fields;
};

TEST_F(Matching, SplitFillsTheArrayFromOne) {
    // One separator at the front is dropped and one at the end opens no further field, while two
    // in a row enclose an empty one: :a::b: gives a, empty and b. A number separates as its
    // literal text, so 1.5 splits x1.5y but not x125y.
    const SplitRow rows[] = {
        {S("a:b:c"), true, S(":"), {"a", "b", "c"}},
        {S(":a::b:"), true, S(":"), {"a", "", "b"}},
        {S("::a"), true, S(":"), {"", "a"}},
        {S("  a   b "), false, E(), {"a", "b"}},           // FS: runs of blanks
        {S(" \t\na\n"), false, E(), {"a"}},
        {S(""), false, E(), {}},
        {S("abc"), true, S(""), {"abc"}},                  // "" matches only an empty text
        {S("a1b22c"), true, R("[0-9]+"), {"a", "b", "c"}},
        {S("x1.5y"), true, F(1.5), {"x", "y"}},
        {S("x125y"), true, F(1.5), {"x125y"}},
        {S("a b"), true, S(" "), {"a", "b"}},
        {S("a  b"), true, S(" "), {"a", "", "b"}},         // one blank is one blank
        {S("aXbxc"), true, S("x"), {"aXb", "c"}},
        {I(10203), true, I(0), {"1", "2", "3"}},
    };
    for (const SplitRow& r : rows) {
        SCOPED_TRACE(r.text.s);
        // The array starts with text of its own and an element 7, so anything that split fails to
        // remove shows in the count.
        Cell* arr = named("arr", S("old"));
        cell_set_text(array_element_int(arr, 7), "old");
        std::vector<Arg> args{V(r.text), Var(arr)};
        if (r.with_separator) args.push_back(V(r.separator));
        EXPECT_EQ(call_int(bi_split, args), static_cast<int32_t>(r.fields.size()));
        EXPECT_EQ(array_count(arr), r.fields.size());
        for (std::size_t i = 0; i < r.fields.size(); ++i) {
            // The key is looked up with array_lookup and not array_element_int, which makes a
            // missing element and would hide a field that was not stored.
            Cell key;
            key.type = VT_INT;
            key.v.i = static_cast<int32_t>(i + 1);
            const Cell* subs[1] = {&key};
            Cell* e = array_lookup(arr, subs, 1);
            ASSERT_NE(e, nullptr) << "field " << i + 1;
            EXPECT_EQ(text_of(e), r.fields[i]) << "field " << i + 1;
        }
        if (r.fields.empty()) {
            EXPECT_EQ(arr->type, VT_EMPTY);
            EXPECT_EQ(arr->depth, 0);
        }
    }
}

TEST_F(Matching, SplitClassifiesNumbersAndHasNoFieldLimit) {
    Cell* arr = named("arr", E());
    EXPECT_EQ(call_int(bi_split, {V(S("7 2.5 x 0x10")), Var(arr)}), 4);
    EXPECT_EQ(array_element_int(arr, 1)->type, VT_INT_STRING);
    EXPECT_EQ(array_element_int(arr, 2)->type, VT_FLOAT_STRING);
    EXPECT_EQ(array_element_int(arr, 3)->type, VT_STRING);
    EXPECT_EQ(array_element_int(arr, 4)->type, VT_INT_STRING);

    std::string many;
    for (int i = 1; i <= 3000; ++i) many += std::to_string(i) + ",";
    EXPECT_EQ(call_int(bi_split, {V(S(many)), Var(arr), V(S(","))}), 3000);
    EXPECT_EQ(text_of(array_element_int(arr, 3000)), "3000");

    // The text may be the array itself.
    Cell* self = named("self", S("p q"));
    // Filling the array replaces the cell's scalar, so its text has to outlive the writes to self.
    EXPECT_EQ(call_int(bi_split, {Var(self), Var(self)}), 2);
    EXPECT_EQ(text_of(array_element_int(self, 2)), "q");
}

TEST_F(Matching, SplitUsesTheCurrentFieldSeparator) {
    Cell* arr = named("arr", E());
    cell_set_regex(builtin_cell(V_FS), static_cast<uint16_t>(intern_regex(";+")));
    EXPECT_EQ(call_int(bi_split, {V(S("a;;b c;d")), Var(arr)}), 3);
    EXPECT_EQ(text_of(array_element_int(arr, 2)), "b c");
    cell_set_regex(builtin_cell(V_FS), kRegexFsDefault);
    EXPECT_EQ(call_int(bi_split, {V(S("a;;b c;d")), Var(arr)}), 2);
}

// Plain separators and the default FS are split without the engine: the fields must be
// the engine's own for every flag setting.
TEST_F(Matching, SplitWithoutTheEngineGivesTheEnginesFields) {
    const char* separators[] = {",", "ab", "A", "|", ".", "*", "x y", "::", "1"};
    const std::string pieces[] = {"a", "b", "A", "B", ",", " ", "  ", "\t", "\n", "|", ".", "*",
                                  "x", "y", "x y", ":", "::", "1", "ab", "AB", kNul};
    std::vector<std::string> texts{"", " ", ",", "ab"};
    // The seed is fixed and the unsigned products wrap round, so each run tests the same 300
    // texts. The shift picks the upper bits, which vary better than the low ones, and gives a text
    // 0 to 7 pieces.
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        std::string t;
        seed = seed * 1103515245u + 12345u;
        int n = static_cast<int>((seed >> 16) % 8);
        for (int k = 0; k < n; ++k) {
            seed = seed * 1103515245u + 12345u;
            t += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        texts.push_back(t);
    }
    // Gives the fields to compare with, by compiling the separator and calling split_text
    // directly. The fields come as views, so they are copied into strings before they are
    // returned; the expression compiled here is freed here.
    auto engine_fields = [](const std::string& text, std::string_view sep, const MatchFlags& flags) {
        CompiledRegex* re = compile_regex(sep);
        std::vector<std::string_view> f;
        split_text(text, *re, flags, f);
        std::vector<std::string> out(f.begin(), f.end());
        free_compiled_regex(re);
        return out;
    };
    Cell* arr = named("arr", E());
    for (int longest = 0; longest <= 1; ++longest) {
        for (int fold = 0; fold <= 1; ++fold) {
            cell_set_int(builtin_cell(V_LONGEST_EXP), longest);
            cell_set_int(builtin_cell(V_IGNORECASE), fold);
            // Read after both cells are set, so the engine runs with the settings that bi_split
            // sees.
            MatchFlags flags = current_match_flags(false);
            for (const std::string& t : texts) {
                // null: the default FS (two arguments)
                std::vector<const char*> seps{nullptr};
                for (const char* sp : separators) seps.push_back(sp);
                for (const char* sp : seps) {
                    SCOPED_TRACE(testing::Message() << "text '" << t << "' separator '" << (sp ? sp : "FS")
                                                    << "' longest " << longest << " fold " << fold);
                    std::vector<std::string> want = engine_fields(t, sp ? sp : "{_z}+", flags);
                    std::vector<Arg> args{V(S(t)), Var(arr)};
                    if (sp) args.push_back(V(S(sp)));
                    ASSERT_EQ(call_int(bi_split, args), static_cast<int32_t>(want.size()));
                    for (std::size_t i = 0; i < want.size(); ++i)
                        ASSERT_EQ(text_of(array_element_int(arr, static_cast<int32_t>(i + 1))), want[i]);
                }
            }
        }
    }
    cell_set_int(builtin_cell(V_LONGEST_EXP), 1);
    cell_set_int(builtin_cell(V_IGNORECASE), 0);
}

// ---- resetre ------------------------------------------------------------------------------

TEST_F(Matching, ResetreRecompilesConstantsWithCurrentNames) {
    names.vars = {{"x", "a"}};
    uint32_t k = intern_regex("{x}");
    EXPECT_EQ(call_int(bi_match, {V(S("ab")), V(R("{x}"))}), 1);
    ASSERT_NE(g_regex_compiled[k], nullptr);
    // {x} is expanded when the expression is compiled, so a new value has no effect until resetre
    // drops the compiled form.
    names.vars["x"] = "b";
    EXPECT_EQ(call_int(bi_match, {V(S("ab")), V(R("{x}"))}), 1);  // still the cached form

    static int groups_freed = 0;
    groups_freed = 2;
    g_reset_group_lists = [] { return groups_freed; };
    int compiled = 0;
    for (std::size_t i = 0; i < g_regex_compiled.size(); ++i)
        if (g_regex_compiled[i] && i != kRegexFsSlot && i != kRegexRsSlot) ++compiled;
    // The result adds up the constants dropped, the 2 from the group list hook and 1 on top, as
    // the last call of this test shows: nothing is left to drop and it returns 1.
    EXPECT_EQ(call_int(bi_resetre, {}), compiled + 2 + 1);
    EXPECT_EQ(g_regex_compiled[k], nullptr);
    EXPECT_EQ(call_int(bi_match, {V(S("ab")), V(R("{x}"))}), 2);
    g_reset_group_lists = nullptr;
    EXPECT_EQ(call_int(bi_resetre, {}), 2);  // the one constant compiled since, plus one
    EXPECT_EQ(call_int(bi_resetre, {}), 1);
}

}  // namespace
}  // namespace orvik
