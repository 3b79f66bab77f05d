// The string built-ins: a table of calls with their results (types included:
// a one-character substr is a character), strim's argument kinds, the links
// to the record and the pattern matcher, and long texts that are processed
// whole with no message.
#include <gtest/gtest.h>

#include "builtins/strings.h"
#include "call.h"
#include "driver/diag.h"

namespace orvik {
namespace {

using namespace test;

// Checks the string built-ins at two levels: handlers called with hand-made argument lists, then
// the plain text functions justify_words and trim_*. The handler tests share global variables and
// hook pointers, which SetUp initializes and TearDown puts back, so a test may change them freely.
// Table cases go through run_cases; a test that must look at the result Cell itself builds a Call,
// runs the handler and releases the returned Cell. Tests that install the recording matcher also
// read g_seen, which has to be cleared before each run that is counted.
class StringBuiltins : public ::testing::Test {
protected:
    void SetUp() override { init_variables(); }
    // These are globals that outlive the fixture object, so a test that ends early on a failed
    // ASSERT still leaves them reset. A matcher left installed would also stop the internal-error
    // test from exiting.
    void TearDown() override {
        cell_set_int(builtin_cell(V_LONGEST_EXP), 1);
        // The two translation texts belong together because characters are paired by position: 'H'
        // is eighth here and 'h' is eighth in the other.
        cell_set_str(builtin_cell(V_TRANS_FROM), str_static("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        cell_set_str(builtin_cell(V_TRANS_TO), str_static("abcdefghijklmnopqrstuvwxyz"));
        g_record_cell = nullptr;
        g_pattern_first_match = nullptr;
        g_expand_expression = nullptr;
    }
};

// Built by count because a "\0" literal converted to std::string stops at the NUL and gives an
// empty text, so the NUL cases would test nothing.
const std::string kNul(1, '\0');

// Positions are 1-based, but each built-in treats one below 1 in its own way. substr moves the
// start to 1 and keeps the full count, so start -5 with count 3 gives "abc". deletec leaves the
// text whole, insert puts the new text in front, and overlay writes from the first character. Past
// the end, insert and overlay pad with blanks: insert at 6 in "abc" adds two before "XY".
TEST_F(StringBuiltins, CallTable) {
    // In stran the first of two equal source characters wins: with target "XYZ" and source "aba",
    // 'a' becomes 'X' and the 'Z' is unused. A target shorter than the source is padded with
    // blanks, so 'c' turns into a blank for "xy" against "abc". center uses the first fill
    // character and puts the odd one on the right: width 7 for "ab" leaves five, two before and
    // three after. srange wraps codes at 256, so 65 + 256 is 'A'.
    run_cases({
        // length: characters of the text, numbers by their text, NUL counted
        {BI(bi_length), {S("abcdef")}, I(6)},
        {BI(bi_length), {F(12.5)}, I(4)},
        {BI(bi_length), {I(-120)}, I(4)},
        {BI(bi_length), {S("")}, I(0)},
        {BI(bi_length), {E()}, I(0)},
        {BI(bi_length), {S("a" + kNul + "b")}, I(3)},
        // strupr / strlwr: ASCII letters only
        {BI(bi_strupr), {S("Hello, w\xC3\xB6rld 9")}, S("HELLO, W\xC3\xB6RLD 9")},
        {BI(bi_strlwr), {S("HeLLo [@Z`]" + kNul)}, S("hello [@z`]" + kNul)},
        {BI(bi_strupr), {I(12)}, S("12")},
        // substr
        {BI(bi_substr), {S("abcdef"), I(3), I(2)}, S("cd")},
        {BI(bi_substr), {S("abcdef"), I(3), I(1)}, C('c')},
        {BI(bi_substr), {S("abcdef"), I(0), I(2)}, S("ab")},
        {BI(bi_substr), {S("abcdef"), I(-5), I(3)}, S("abc")},
        {BI(bi_substr), {S("abcdef"), I(7)}, S("")},
        {BI(bi_substr), {S("abcdef"), I(3)}, S("cdef")},
        {BI(bi_substr), {S("abcdef"), I(6)}, C('f')},
        {BI(bi_substr), {S("abcdef"), I(2), I(100)}, S("bcdef")},
        {BI(bi_substr), {S("abcdef"), I(2), I(-1)}, S("")},
        {BI(bi_substr), {S("abcdef"), I(2), I(0)}, S("")},
        {BI(bi_substr), {S(""), I(1), I(1)}, S("")},
        {BI(bi_substr), {I(12345), F(2.9), S("3")}, S("234")},
        {BI(bi_substr), {S("a" + kNul + "bc"), I(2), I(2)}, S(kNul + "b")},
        // srev
        {BI(bi_srev), {S("abc" + kNul + "d")}, S("d" + kNul + "cba")},
        {BI(bi_srev), {S("")}, S("")},
        // strim: default, only lead, lead and trail, characters, numbers, empty
        {BI(bi_strim), {S(" \t ab c\t  ")}, S("ab c")},
        {BI(bi_strim), {S("  ab  "), I(0)}, S("  ab  ")},
        {BI(bi_strim), {S("  ab  "), I(0), I(1)}, S("  ab")},
        {BI(bi_strim), {S("  ab  "), I(1)}, S("ab  ")},
        {BI(bi_strim), {S("  ab  "), F(2.5), F(0.0)}, S("ab  ")},
        {BI(bi_strim), {S("  ab  "), E(), I(7)}, S("  ab")},
        {BI(bi_strim), {S("xxabxx"), C('x')}, S("abxx")},
        {BI(bi_strim), {S("xxx"), C('x')}, S("")},
        {BI(bi_strim), {S("xxx"), I(0), C('x')}, S("x")},
        {BI(bi_strim), {S("abxx"), I(0), C('x')}, S("ab")},
        {BI(bi_strim), {S("xxx"), C('x'), C('x')}, S("")},
        {BI(bi_strim), {S("\t\t"), I(1), I(1)}, S("")},
        // stran: defaults from TRANS_TO/TRANS_FROM; target set second
        {BI(bi_stran), {S("Hello")}, S("hello")},
        {BI(bi_stran), {S("abc"), S("xy"), S("abc")}, S("xy ")},
        {BI(bi_stran), {S("abcab"), S("XYZ"), S("aba")}, S("XYcXY")},
        {BI(bi_stran), {S("HeLLo"), S("+")}, S(" e  o")},
        {BI(bi_stran), {S("ABBA"), S("+")}, S("+  +")},
        {BI(bi_stran), {S("a" + kNul + "b"), S("Z"), S(kNul)}, S("aZb")},
        // center
        {BI(bi_center), {S("ab"), I(5)}, S(" ab  ")},
        {BI(bi_center), {S("ab"), I(1)}, S("a")},
        {BI(bi_center), {S("ab"), I(0)}, S("")},
        {BI(bi_center), {S("ab"), I(-3)}, S("")},
        {BI(bi_center), {S("ab"), I(6), C('*')}, S("**ab**")},
        {BI(bi_center), {S("ab"), I(7), S("-=")}, S("--ab---")},
        {BI(bi_center), {S(""), I(3), C('.')}, S("...")},
        // copies
        {BI(bi_copies), {S("ab"), I(3)}, S("ababab")},
        {BI(bi_copies), {S("ab"), I(0)}, S("")},
        {BI(bi_copies), {S("ab"), I(-2)}, S("")},
        {BI(bi_copies), {S(""), I(5)}, S("")},
        {BI(bi_copies), {S("x"), I(5)}, S("xxxxx")},
        {BI(bi_copies), {I(7), S("4")}, S("7777")},
        // deletec
        {BI(bi_deletec), {S("abcdef"), I(2), I(3)}, S("aef")},
        {BI(bi_deletec), {S("abcdef"), I(9), I(1)}, S("abcdef")},
        {BI(bi_deletec), {S("abcdef"), I(0), I(3)}, S("abcdef")},
        {BI(bi_deletec), {S("abcdef"), I(2), I(0)}, S("abcdef")},
        {BI(bi_deletec), {S("abcdef"), I(-1), I(2)}, S("abcdef")},
        {BI(bi_deletec), {S("abcdef"), I(5), I(100)}, S("abcd")},
        {BI(bi_deletec), {S("abcdef"), I(6), I(1)}, S("abcde")},
        // insert
        {BI(bi_insert), {S("abc"), S("XY"), I(2)}, S("aXYbc")},
        {BI(bi_insert), {S("abc"), S("XY"), I(4)}, S("abcXY")},
        {BI(bi_insert), {S("abc"), S("XY"), I(6)}, S("abc  XY")},
        {BI(bi_insert), {S("abc"), S("XY"), I(0)}, S("XYabc")},
        {BI(bi_insert), {S("abc"), S("XY"), I(1)}, S("XYabc")},
        {BI(bi_insert), {S(""), S("XY"), I(3)}, S("  XY")},
        // overlay
        {BI(bi_overlay), {S("abcdef"), S("XY"), I(3)}, S("abXYef")},
        {BI(bi_overlay), {S("abcdef"), S("XY"), I(8)}, S("abcdef XY")},
        {BI(bi_overlay), {S("abcdef"), S("XY"), I(6)}, S("abcdeXY")},
        {BI(bi_overlay), {S("abcdef"), S("XY"), I(-4)}, S("XYcdef")},
        {BI(bi_overlay), {S("ab"), S("WXYZ"), I(2)}, S("aWXYZ")},
        {BI(bi_overlay), {S("abc"), S(""), I(6)}, S("abc  ")},
        // remove: character argument; the character 0 removes nothing
        {BI(bi_remove), {S("banana"), C('a')}, S("bnn")},
        {BI(bi_remove), {S("banana"), S("an")}, S("bnn")},
        {BI(bi_remove), {S("a" + kNul + "b"), S("")}, S("a" + kNul + "b")},
        {BI(bi_remove), {S("a1b1"), I(49)}, S("ab")},
        // replace: empty stays empty without the expander
        {BI(bi_replace), {S("")}, S("")},
        // srange
        {BI(bi_srange), {C('a'), C('e')}, S("abcde")},
        {BI(bi_srange), {C('e'), C('a')}, S("")},
        {BI(bi_srange), {C('c'), C('c')}, S("c")},
        {BI(bi_srange), {I(0), I(3)}, S("")},
        {BI(bi_srange), {I(254), I(255)}, S("\xFE\xFF")},
        {BI(bi_srange), {I(65 + 256), S("Cat")}, S("ABC")},
    });
}

// The second argument of S sets the type of the input. The deletec case matters most: position 9
// is past the end, so the text comes back unchanged, yet its numeric-text type must not come with
// it.
TEST_F(StringBuiltins, ResultsAreStringsEvenFromNumericTexts) {
    // A text from outside that looks like a number gives a plain text result.
    run_cases({
        {BI(bi_strim), {S(" 12 ", VT_INT_STRING)}, S("12")},
        {BI(bi_substr), {S("3.25", VT_FLOAT_STRING), I(1), I(3)}, S("3.2")},
        {BI(bi_deletec), {S("100", VT_INT_STRING), I(9), I(1)}, S("100")},
    });
}

// A table case compares only contents, and a copy would pass it, so this test compares the string
// handles themselves.
TEST_F(StringBuiltins, UnchangedTextIsSharedNotCopied) {
    Call call({S("no blanks")});
    Cell* r = call.run(bi_strim);
    EXPECT_EQ(r->v.s, call.ref(0)->cell->v.s);
    cell_release(r);
}

TEST_F(StringBuiltins, LengthWithoutArgumentsMeasuresTheRecord) {
    // A captureless lambda can name a static local, which lets the hook reach the Cell. The
    // assignment is a separate statement so that a repeated run gets a new Cell; an initializer
    // would run once and leave a released one behind.
    static Cell* record = nullptr;
    record = cell_new_heap();
    cell_set_text(record, "hello world");
    g_record_cell = [] { return record; };
    run_cases({{BI(bi_length), {}, I(11)}});
    // With no record hook the length is 0 and not an error. Clearing the hook before the release
    // also means it cannot hand out a Cell that is gone.
    g_record_cell = nullptr;
    run_cases({{BI(bi_length), {}, I(0)}});
    cell_release(record);
}

// One argument takes both texts from the variables; a second argument replaces the target alone,
// and the source still comes from TRANS_FROM.
TEST_F(StringBuiltins, StranFollowsTheTranslationVariables) {
    cell_set_text(builtin_cell(V_TRANS_FROM), "abc");
    cell_set_text(builtin_cell(V_TRANS_TO), "AB");
    // With "abc" to "AB" the 'c' has no partner and becomes a blank, while 'g' and 'e' are not in
    // the source and stay. With "xyz" the same 'c' becomes 'z'.
    run_cases({
        {BI(bi_stran), {S("cabbage")}, S(" ABBAge")},
        {BI(bi_stran), {S("cabbage"), S("xyz")}, S("zxyyxge")},
    });
}

TEST_F(StringBuiltins, ShortestMatchTrimsOneLeadingBlank) {
    // The default leading pattern is "one or more blanks": with LONGEST_EXP
    // false its match is the first blank only; the trailing one ends at the end.
    cell_set_int(builtin_cell(V_LONGEST_EXP), 0);
    // Of three leading blanks one goes and two stay. The trailing match starts at the first blank
    // after "ab" and has to reach the end, so all three go even in shortest mode.
    run_cases({{BI(bi_strim), {S("   ab   ")}, S("  ab")}});
}

// A stand-in matcher: patterns are plain texts found by substring search, and
// every call is recorded so the test sees which argument went where.
std::vector<std::pair<int, std::string>> g_seen;
// Reports a 0-based offset and a length within the text it was given. On a miss it returns false
// and leaves both outputs untouched.
bool literal_match(ValueRef* pattern, std::string_view text, std::size_t* start,
                   std::size_t* length) {
    // The pattern Cell may hold a number, as the integer 5 in the array test does, so the needle
    // is made from its text form with this as the buffer.
    std::string scratch;
    std::string needle(cell_to_text(pattern->cell, scratch));
    // Recorded before the search, so that a miss is counted as a call too.
    g_seen.emplace_back(pattern->cell->type, std::string(text));
    std::size_t at = text.find(needle);
    if (at == std::string_view::npos) return false;
    *start = at;
    *length = needle.size();
    return true;
}

TEST_F(StringBuiltins, StrimPatternsRemoveTheirFirstMatch) {
    g_pattern_first_match = literal_match;
    // The list is global and may hold entries from an earlier test.
    g_seen.clear();
    // Lead first, then trail on what is left; a match anywhere is removed.
    run_cases({{BI(bi_strim), {S("--a-b--"), S("-"), S("b-")}, S("-a--")}});
    // ASSERT and not EXPECT, because the next lines index the list and a shorter one would be read
    // out of bounds.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], std::make_pair(int(VT_STRING), std::string("--a-b--")));
    // The trailing pattern sees the text already shortened by the leading one. In "-a-b--" the
    // "b-" is at offset 3, and removing it leaves "-a--".
    EXPECT_EQ(g_seen[1], std::make_pair(int(VT_STRING), std::string("-a-b--")));

    // A regular-expression constant is a pattern; a miss leaves the text.
    g_seen.clear();
    // "bc" is found at offset 1 and only that occurrence goes, giving "aabc"; "zz" is still looked
    // up, which makes the second recorded call.
    run_cases({{BI(bi_strim), {S("abcabc"), R("bc"), R("zz")}, S("aabc")}});
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].first, VT_REGEX);

    // A numeric text is a pattern too (types 3 and 4 are strings).
    g_seen.clear();
    run_cases({{BI(bi_strim), {S("x12y12"), S("12", VT_INT_STRING)}, S("xy12")}});
    // One call only: without a third argument the trailing side is left alone, and so the final
    // "12" survives.
    EXPECT_EQ(g_seen.size(), 1u);
}

// The array's own value, 5, would count as a true flag if read as a number, so the result tells
// the two readings apart: "  keep" for a flag, the text unchanged for a pattern that misses.
TEST_F(StringBuiltins, StrimTakesAnArrayUsedWholeAsAPattern) {
    g_pattern_first_match = literal_match;
    g_seen.clear();
    // The 0 switches leading trimming off, so a recorded call can only come from the third
    // argument.
    Call call({S("  keep  "), I(0), I(5)});
    // An integer-valued array variable: used whole it is a pattern, not a number.
    call.ref(2)->cell->depth = 1;
    // No subscripts on a Cell with a depth means that the array is used whole.
    call.ref(2)->subscripts = 0;
    Cell* r = call.run(bi_strim);
    EXPECT_EQ(r->text(), "  keep  ");  // the stand-in finds no "5"
    ASSERT_EQ(g_seen.size(), 1u);
    cell_release(r);
    // The same Cell reached through a subscript is the element's value.
    call.ref(2)->subscripts = 1;
    // Cleared so that the emptiness check below covers the second run alone.
    g_seen.clear();
    r = call.run(bi_strim);
    EXPECT_EQ(r->text(), "  keep");
    EXPECT_TRUE(g_seen.empty());
    cell_release(r);
    // Back to a plain integer Cell before the Call goes out of scope.
    call.ref(2)->cell->depth = 0;
}

TEST_F(StringBuiltins, ReplaceHandsTheTextToTheExpander) {
    // Replaces the first "{_d}" only, four characters, and returns any other text as it came.
    g_expand_expression = [](std::string_view t) {
        std::string s(t);
        std::size_t at = s.find("{_d}");
        if (at != std::string::npos) s.replace(at, 4, "[0-9]");
        return s;
    };
    // The number 42 is handed over as the text "42" and comes back as a string.
    run_cases({
        {BI(bi_replace), {S("{_d}+x")}, S("[0-9]+x")},
        {BI(bi_replace), {I(42)}, S("42")},
        {BI(bi_replace), {S("")}, S("")},
    });
}

// EXPECT_EXIT runs its block in a child process, so the exit with code 4 does not end the test
// program. Both hooks must be null here, which the reset in TearDown provides for.
TEST_F(StringBuiltins, UnlinkedMatcherOrExpanderIsAnInternalError) {
    EXPECT_EXIT(
        {
            Call call({S("abc"), S("b")});
            call.run(bi_strim);
        },
        ::testing::ExitedWithCode(4), "Error \\(4440\\): Bad Function Call - Internal Error\\.");
    // The text must not be empty: the call table shows that an empty one returns without needing
    // the expander.
    EXPECT_EXIT(
        {
            Call call({S("{_d}")});
            call.run(bi_replace);
        },
        ::testing::ExitedWithCode(4), "Error \\(4440\\): Bad Function Call - Internal Error\\.");
}

TEST_F(StringBuiltins, LongTextsAndLargeCountsAreProcessedWithoutMessages) {
    // Sizes beyond 4095 characters and counts beyond 65535 are ordinary.
    std::string big(100000, 'a');
    // A 'b' at every seventh position makes a result shifted by one character differ from the
    // expected text.
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = 'b';
    testing::internal::CaptureStderr();
    {
        // Position 70001 is offset 70000. Only 30000 characters remain, so the count of 70000 is
        // cut to that.
        Call call({S(big), I(70001), I(70000)});
        Cell* r = call.run(bi_substr);
        EXPECT_EQ(r->text(), big.substr(70000));
        cell_release(r);
    }
    {
        Call call({S("ab"), I(70000), C('.')});
        Cell* r = call.run(bi_center);
        ASSERT_EQ(r->text().size(), 70000u);
        // 69998 fill characters split into 34999 on each side, so "ab" starts at offset 34999 and
        // the slice shows one fill character on either side.
        EXPECT_EQ(r->text().substr(34998, 4), ".ab.");
        cell_release(r);
    }
    {
        Call call({S("abc"), I(70000)});
        Cell* r = call.run(bi_copies);
        ASSERT_EQ(r->text().size(), 210000u);
        EXPECT_EQ(r->text().substr(209997), "abc");
        // "aa" cannot occur in a clean run of "abc", so finding it would mean that a copy was cut
        // short.
        EXPECT_EQ(r->text().find("aa"), std::string_view::npos);
        cell_release(r);
    }
    {
        Call call({S(" " + big + " ")});
        Cell* r = call.run(bi_strim);
        EXPECT_EQ(r->text(), big);
        cell_release(r);
    }
    {
        Call call({S(big), I(70000), I(5)});
        Cell* r = call.run(bi_deletec);
        // Position 70000 is offset 69999; five characters go, and the rest resumes at offset
        // 70004.
        EXPECT_EQ(r->text(), big.substr(0, 69999) + big.substr(70004));
        cell_release(r);
    }
    {
        Call call({S(big), S("XY"), I(100005)});
        Cell* r = call.run(bi_insert);
        // The text ends at position 100000, so four blanks fill 100001 to 100004 before "XY".
        EXPECT_EQ(r->text(), big + "    XY");
        cell_release(r);
    }
    {
        Call call({S("ab"), S(big), I(3)});
        Cell* r = call.run(bi_overlay);
        EXPECT_EQ(r->text(), "ab" + big);
        cell_release(r);
    }
    {
        Call call({S(big), C('b')});
        Cell* r = call.run(bi_remove);
        // The 'b's sit at offsets 0, 7, 14 and so on, which is the size divided by 7 and rounded
        // up: 14286 of 100000, leaving 85714 'a's.
        EXPECT_EQ(r->text(), std::string(big.size() - (big.size() + 6) / 7, 'a'));
        cell_release(r);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The fill that does not divide evenly goes to one end according to the phase. "a", "bb", "c" have
// four letters, so width 9 leaves five for two gaps: two each and one over, which phase 0 gives to
// the last gap and phase 1 to the first. A word is taken only if it fits with at least one fill
// character before it: "aaaa" and "b" need 6, so width 5 makes no line.
TEST(TextFunctions, JustifySpreadsTheFillOverTheGaps) {
    struct Row {
        std::vector<std::string_view> words;
        int64_t count, width;
        char fill;
        int phase;
        const char* want;
        bool line;  // a line of several words was made
    } rows[] = {
        {{"a", "bb", "c"}, 3, 9, ' ', 0, "a  bb   c", true},
        {{"a", "bb", "c"}, 3, 9, ' ', 1, "a   bb  c", true},
        {{"a", "bb", "c"}, 9, 9, '*', 0, "a**bb***c", true},
        {{"a", "b", "c", "d"}, 4, 11, ' ', 0, "a  b  c   d", true},
        {{"a", "b", "c", "d"}, 4, 11, ' ', 1, "a   b  c  d", true},
        {{"a", "bb", "c"}, 2, 6, ' ', 0, "a   bb", true},          // count stops early
        {{"aaa", "bbb", "ccc"}, 3, 8, ' ', 0, "aaa  bbb", true},   // the third does not fit
        {{"ab", "cd"}, 2, 5, ' ', 1, "ab cd", true},              // exact fit
        {{"aaaa", "b"}, 2, 5, ' ', 0, "", false},                 // fewer than two fit
        {{"ab"}, 1, 5, ' ', 0, " ab  ", false},                   // one word is centred
        {{"abcdef"}, 1, 3, ' ', 0, "abc", false},
        {{"a", "b"}, 2, 0, ' ', 0, "", false},
        {{"a", "b"}, 0, 9, ' ', 0, "", false},
        {{"a", "b"}, -1, 9, ' ', 0, "", false},
        {{}, 3, 9, ' ', 0, "", false},
    };
    for (const Row& r : rows) {
        // Starts with other content so that the rows expecting an empty text prove that the output
        // is overwritten.
        std::string out = "junk";
        bool line = justify_words(r.words.data(), r.words.size(), r.count, r.width,
                                  static_cast<unsigned char>(r.fill), r.phase, out);
        EXPECT_EQ(out, r.want) << r.count << " " << r.width << " phase " << r.phase;
        // A centred single word fills the output but still returns false, so the return value
        // cannot be judged from the text.
        EXPECT_EQ(line, r.line) << r.want;
    }
}

TEST(TextFunctions, TrimRulesOnTheirOwn) {
    // The flag picks the whole run of blanks or just the first one, the same choice that
    // LONGEST_EXP makes for strim.
    EXPECT_EQ(trim_leading_blanks(" \t x ", true), "x ");
    EXPECT_EQ(trim_leading_blanks(" \t x ", false), "\t x ");
    EXPECT_EQ(trim_trailing_blanks(" x \t "), " x");
    EXPECT_EQ(trim_trailing_blanks(" \t"), "");
    EXPECT_EQ(trim_leading_char("aab", 'a'), "b");
    EXPECT_EQ(trim_trailing_char("baa", 'a'), "b");
    // Trailing removal of a character keeps the first character even if it matches, as strim does
    // when it cuts "xxx" to "x". Trailing blanks have no such limit, and neither does the leading
    // side.
    EXPECT_EQ(trim_trailing_char("a", 'a'), "a");
    // The character 0 is an ordinary character here; the length comes from the view and not from a
    // terminator.
    EXPECT_EQ(trim_leading_char(kNul + kNul + "z", 0), "z");
}

}  // namespace
}  // namespace orvik
