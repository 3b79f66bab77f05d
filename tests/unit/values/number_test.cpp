// The number recognizer and reading texts as numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "values/number.h"

namespace orvik {
namespace {

// Checks how a text is recognized as a number and then read. The recognizer returns a kind and the
// length of the prefix it matched: 0 for no number, 8, 10 or 16 for an integer in that base, 1 for
// a decimal point and 2 for an exponent. The readers turn such texts into integers or doubles,
// with limits on overflow. A faster reader for plain forms is held against both the recognizer and
// strtod, first on chosen texts and then on generated ones.
struct KindCase {
    const char* text;
    int kind;
    std::size_t matched;
};

TEST(NumberKind, LongestPrefixDecides) {
    // Blanks on both sides count as matched, so " 12 " gives 4. "08" is decimal because 8 is no
    // octal digit, and a sign rules out octal and hex: "-010" is decimal and "+0x1" stops after
    // "+0". An exponent without digits is dropped, so "1e+" matches only "1".
    const KindCase cases[] = {
        {"", 0, 0},         {"abc", 0, 0},      {".", 0, 0},        {"0", 10, 1},
        {"010", 8, 3},      {"08", 10, 2},      {"0x1F", 16, 4},    {"0x", 10, 1},
        {"0X1fz", 16, 4},   {"-010", 10, 4},    {"+0x1", 10, 2},    {"12abc", 10, 2},
        {"1.", 1, 2},       {".5", 1, 2},       {"-.5", 1, 3},      {"3.25", 1, 4},
        {"1e5x", 2, 3},     {"1e1234", 2, 5},   {"1E+12", 2, 5},    {"2.5d-3", 2, 6},
        {"1e", 10, 1},      {"1e+", 10, 1},     {" 12 ", 10, 4},    {"\t3.5\t x", 1, 6},
        {"- 1", 0, 0},      {"1.5.2", 1, 3},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a call that left the length unset would fail.
        std::size_t m = 99;
        EXPECT_EQ(number_kind(c.text, &m), c.kind) << '"' << c.text << '"';
        EXPECT_EQ(m, c.matched) << '"' << c.text << '"';
    }
}

TEST(NumberRead, ByKind) {
    EXPECT_EQ(read_number("010").i, 8);
    EXPECT_EQ(read_number("0x1F").i, 31);
    EXPECT_EQ(read_number("-010").i, -10);
    EXPECT_EQ(read_number("12abc").i, 12);
    EXPECT_EQ(read_number("abc").i, 0);
    EXPECT_FALSE(read_number("abc").is_float);
    EXPECT_TRUE(read_number("1e5x").is_float);
    EXPECT_DOUBLE_EQ(read_number("1e5x").d, 1e5);
    EXPECT_DOUBLE_EQ(read_number("2.5d1").d, 25.0);
    // Reading stops after the third exponent digit, so "1e1234" is 1e123 with the 4 left over.
    EXPECT_DOUBLE_EQ(read_number("1e1234").d, 1e123);  // the exponent has three digits at most
}

TEST(NumberRead, IntegersSaturateAndReReadUnsigned) {
    bool over = false;
    EXPECT_EQ(read_integer("99999999999", 10, &over), INT_MAX);
    EXPECT_TRUE(over);
    // The flag is still true from the call before, so this also shows that a value that fits
    // clears it.
    EXPECT_EQ(read_integer("-2147483648", 10, &over), INT_MIN);
    EXPECT_FALSE(over);
    EXPECT_EQ(read_integer("-2147483649", 10, &over), INT_MIN);
    EXPECT_TRUE(over);
    // The signed read stops at INT_MAX; the unsigned read of the same text keeps all 32 bits.
    EXPECT_EQ(read_integer("0xFFFFFFFF", 16, &over), INT_MAX);
    EXPECT_EQ(read_unsigned("0xFFFFFFFF", 16), 0xFFFFFFFFu);
    EXPECT_EQ(read_unsigned("4294967295", 10), 0xFFFFFFFFu);
}

TEST(NumberRead, DoubleToIntTruncatesAndClamps) {
    EXPECT_EQ(double_to_int(2.9), 2);
    EXPECT_EQ(double_to_int(-2.9), -2);
    EXPECT_EQ(double_to_int(1e20), INT_MAX);
    EXPECT_EQ(double_to_int(-1e20), INT_MIN);
    // This quotient is NaN. C++ leaves converting NaN or an out-of-range double to int undefined,
    // so these inputs need results of their own.
    EXPECT_EQ(double_to_int(0.0 / 0.0), 0);
}

// The one-pass reader of plain forms agrees with the recognizer on the kind and
// gives the correctly rounded value; every other form is left to the scanner.
TEST(NumberRead, PlainFormsReadInOnePass) {
    struct Plain {
        const char* text;
        int kind;
    };
    // A leading zero is accepted where a decimal point follows, as in "017.5", which is decimal;
    // "010" is octal and is refused below. 9007199254740992 is 2 to the power 53, and the next
    // integer has no exact double, so it is refused too.
    const Plain taken[] = {
        {"0", 10},       {"7", 10},        {"-52", 10},     {"+44913", 10},   {" 12 ", 10},
        {"12abc", 10},   {"1 .5", 10},     {"-2147483648", 10}, {"2147483648", 10},
        {"0.5", 1},      {"00.5", 1},      {"017.5", 1},    {"1.", 1},        {".5", 1},
        {"-.5", 1},      {"-0.0", 1},      {"\t787.09\t", 1}, {"1.5.2", 1},   {"2.7x", 1},
        {"9007199254740992", 10},          {"0.123456789012345", 1}, {"12x", 10},
    };
    for (const auto& c : taken) {
        PlainNumber p = read_plain(c.text);
        ASSERT_EQ(p.kind, c.kind) << '"' << c.text << '"';
        EXPECT_EQ(number_kind(c.text), c.kind) << '"' << c.text << '"';
        double want = std::strtod(c.text, nullptr);
        // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
        EXPECT_EQ(std::memcmp(&p.d, &want, sizeof want), 0) << '"' << c.text << '"';
    }
    EXPECT_TRUE(read_plain("-2147483648").fits);
    EXPECT_EQ(read_plain("-2147483648").i, INT_MIN);
    // 2147483648 is one above INT_MAX: its kind and double are still given, but the integer does
    // not fit.
    EXPECT_FALSE(read_plain("2147483648").fits);
    EXPECT_EQ(read_plain("-52").i, -52);

    // Kind 0 from read_plain does not mean that there is no number: "010", "0x1F" and "1e5" are
    // valid and go to the scanner.
    const char* refused[] = {"",     "abc",  ".",     "-",     "- 1",   "010",  "-010",
                             "0x1F", "0x",   "1e5",   "1e",    "2.5d1", "3.5E2",
                             "12345678901234567890",  "9007199254740993",
                             "0.00000000000000000000001"};
    for (const char* t : refused) EXPECT_EQ(read_plain(t).kind, 0) << '"' << t << '"';
}

TEST(NumberRead, PlainDecimalsRoundLikeTheFullConversion) {
    // The fixed seed yields the same texts on each run, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    for (int n = 0; n < 20000; ++n) {
        std::string t;
        if (rng() & 1) t += '-';
        int int_digits = static_cast<int>(rng() % 10), frac_digits = static_cast<int>(rng() % 10);
        // The first digit is drawn from 1 to 9, so the integer part has no leading zero.
        for (int k = 0; k < int_digits; ++k) t += static_cast<char>('0' + (k == 0 ? 1 + rng() % 9 : rng() % 10));
        t += '.';
        for (int k = 0; k < frac_digits; ++k) t += static_cast<char>('0' + rng() % 10);
        PlainNumber p = read_plain(t);
        // With no digits on either side the text is just "." or "-.", which is no number.
        if (int_digits + frac_digits == 0) {
            EXPECT_EQ(p.kind, 0);
            continue;
        }
        // Up to 15 digits are always exact in a double; longer ones may go to the scanner.
        if (int_digits + frac_digits > 15 && p.kind == 0) continue;
        ASSERT_EQ(p.kind, 1) << t;
        double want = std::strtod(t.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&p.d, &want, sizeof want), 0) << t;
        // The general reader must give the same bits as strtod, so both routes agree on the value.
        double full = read_double(t);
        ASSERT_EQ(std::memcmp(&full, &want, sizeof want), 0) << t;
    }
}

}  // namespace
}  // namespace orvik
