// The number recognizer and reading texts as numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "values/number.h"

namespace orvik {
namespace {

// Checks how texts are recognized and read as numbers, mostly by running tables of texts with
// their expected results. number_kind first decides the form and how much of the text belongs to
// it; the readers then turn that prefix into a 32-bit integer, an unsigned value or a double.
// Integer forms too large for 32 bits must keep their value as doubles, while the integer reader
// stops at the limit. The one-pass reader is held to the recognizer's kind and to the exact bits
// that strtod gives. The tests share no state and can run in any order.
struct KindCase {
    const char* text;
    int kind;
    std::size_t matched;
};

TEST(NumberKind, LongestPrefixDecides) {
    // Kind 0 is no number, 8, 10 and 16 are integer bases, 1 has a point and 2 an exponent. The
    // matched length counts blanks on both sides, so " 12 " gives 4. Octal and hexadecimal need an
    // unsigned text: "-010" is decimal and "+0x1" stops after "+0". "08" is decimal because 8 is
    // no octal digit, and an exponent without digits is left out, so "1e+" matches only the 1.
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
        // 99 is no expected length, so a call that leaves m unwritten fails, also where nothing
        // matches.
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
    // The letter d introduces an exponent just as e does, so this is 2.5 times 10.
    EXPECT_DOUBLE_EQ(read_number("2.5d1").d, 25.0);
    EXPECT_DOUBLE_EQ(read_number("1e1234").d, 1e123);  // the exponent has three digits at most
}

TEST(NumberRead, IntegersSaturateAndReReadUnsigned) {
    bool over = false;
    EXPECT_EQ(read_integer("99999999999", 10, &over), INT_MAX);
    EXPECT_TRUE(over);
    EXPECT_EQ(read_integer("-2147483648", 10, &over), INT_MIN);
    // The flag was true after an earlier call, so the reader must clear it when the value fits,
    // not merely set it on overflow.
    EXPECT_FALSE(over);
    EXPECT_EQ(read_integer("-2147483649", 10, &over), INT_MIN);
    EXPECT_TRUE(over);
    EXPECT_EQ(read_integer("0xFFFFFFFF", 16, &over), INT_MAX);
    // The same digits that stop at INT_MAX in the signed reader keep all 32 bits here.
    EXPECT_EQ(read_unsigned("0xFFFFFFFF", 16), 0xFFFFFFFFu);
    EXPECT_EQ(read_unsigned("4294967295", 10), 0xFFFFFFFFu);
}

TEST(NumberRead, DoubleToIntTruncatesAndClamps) {
    EXPECT_EQ(double_to_int(2.9), 2);
    EXPECT_EQ(double_to_int(-2.9), -2);
    EXPECT_EQ(double_to_int(1e20), INT_MAX);
    EXPECT_EQ(double_to_int(-1e20), INT_MIN);
    // Zero divided by zero is NaN, which has no integer value and reads as 0.
    EXPECT_EQ(double_to_int(0.0 / 0.0), 0);
}

// Integer forms beyond 32 bits: their whole value as a double, and the
// integer reader still saturating for the callers that want 32 bits.
TEST(NumberRead, IntegerFormsBeyond32BitsReadWhole) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it rounds to the even neighbour
    // 2^53. Likewise 2^64 + 1 becomes 2^64.
    const struct {
        const char* text;
        bool fits;
        double d;
    } rows[] = {
        {"2147483647", true, 2147483647.0},     {"2147483648", false, 2147483648.0},
        {"-2147483648", true, -2147483648.0},   {"-2147483649", false, -2147483649.0},
        {"0x7fffffff", true, 2147483647.0},     {"0xFFFFFFFF", false, 4294967295.0},
        {"0xFFFFFFFFFF", false, 1099511627775.0}, {"037777777777", false, 4294967295.0},
        {"0x10000000000000000", false, 18446744073709551616.0},
        {"18446744073709551617", false, 18446744073709551616.0},
        {"9007199254740993", false, 9007199254740992.0},
    };
    for (const auto& r : rows) {
        int k = number_kind(r.text);
        EXPECT_EQ(integer_fits(r.text, k), r.fits) << r.text;
        EXPECT_EQ(read_double(r.text), r.d) << r.text;
        Number n = read_number(r.text);
        EXPECT_EQ(n.is_float, !r.fits) << r.text;
        // Every 32-bit integer is exact as a double, so one exact comparison serves both kinds of
        // result.
        EXPECT_EQ(n.is_float ? n.d : n.i, r.d) << r.text;
    }
}

TEST(NumberRead, WholeDigitsAndLowBits) {
    EXPECT_EQ(whole_digits(0.0, 10), "0");
    // The sign is dropped and the fraction cut off, so a caller has to add the minus itself.
    EXPECT_EQ(whole_digits(-3e9, 10), "3000000000");
    EXPECT_EQ(whole_digits(2.9, 10), "2");
    EXPECT_EQ(whole_digits(18446744073709551615.0, 16), "10000000000000000");  // rounds to 2^64
    EXPECT_EQ(whole_digits(1e30, 10), "1000000000000000019884624838656");
    // The digits are those of the double nearest to 1e30, which is why they end in zeros. The
    // third argument asks for capital letters.
    EXPECT_EQ(whole_digits(1e30, 16, true), "C9F2C9CD04675000000000000");
    EXPECT_EQ(whole_digits(1e30, 8), "1447626234640431650000000000000000");
    EXPECT_EQ(whole_digits(1.7976931348623157e308, 10).size(), 309u);
    EXPECT_EQ(whole_digits(INFINITY, 10), "");
    EXPECT_TRUE(beyond_int32(2147483648.0));
    EXPECT_TRUE(beyond_int32(-2147483649.0));
    // Only the whole part counts: 2147483647.9 is cut to 2147483647, which still fits.
    EXPECT_FALSE(beyond_int32(2147483647.9));
    EXPECT_FALSE(beyond_int32(-2147483648.9));
    EXPECT_FALSE(beyond_int32(std::nan("")));
    // 3232235777 lies between 2^31 and 2^32, so its 32 bits read as the negative number 3232235777
    // - 2^32 = -1062731519.
    EXPECT_EQ(double_low_bits(3232235777.0), static_cast<int32_t>(0xC0A80101u));
    EXPECT_EQ(double_low_bits(4294967296.0), 0);
    EXPECT_EQ(double_low_bits(2147483648.0), INT_MIN);
    // One below INT_MIN wraps to INT_MAX, as the low 32 bits are 0x7FFFFFFF. By contrast 1e20, too
    // large even for 64 bits, goes to the limit.
    EXPECT_EQ(double_low_bits(-2147483649.0), INT_MAX);
    EXPECT_EQ(double_low_bits(-1.5), -1);
    EXPECT_EQ(double_low_bits(1e20), INT_MAX);
    EXPECT_EQ(double_low_bits(-1e20), INT_MIN);
    EXPECT_EQ(double_low_bits(std::nan("")), 0);
}

// The one-pass reader of plain forms agrees with the recognizer on the kind and
// gives the correctly rounded value; every other form is left to the scanner.
TEST(NumberRead, PlainFormsReadInOnePass) {
    struct Plain {
        const char* text;
        int kind;
    };
    // A leading zero is accepted once a point follows, as "017.5" can only be decimal. In "1 .5"
    // the blank ends the number, so it reads as the integer 1.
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
        // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal.
        EXPECT_EQ(std::memcmp(&p.d, &want, sizeof want), 0) << '"' << c.text << '"';
    }
    EXPECT_TRUE(read_plain("-2147483648").fits);
    EXPECT_EQ(read_plain("-2147483648").i, INT_MIN);
    // A whole number outside 32 bits is still taken, with its value in d, so the integer may be
    // used only when fits is true.
    EXPECT_FALSE(read_plain("2147483648").fits);
    EXPECT_EQ(read_plain("-52").i, -52);

    // Kind 0 here means either no number at all or a form for the scanner: a whole number with a
    // leading zero, hexadecimal, an exponent, or more digits than can be converted exactly. 2^53
    // is taken above, 2^53 + 1 is refused.
    const char* refused[] = {"",     "abc",  ".",     "-",     "- 1",   "010",  "-010",
                             "0x1F", "0x",   "1e5",   "1e",    "2.5d1", "3.5E2",
                             "12345678901234567890",  "9007199254740993",
                             "0.00000000000000000000001"};
    for (const char* t : refused) EXPECT_EQ(read_plain(t).kind, 0) << '"' << t << '"';
}

TEST(NumberRead, PlainDecimalsRoundLikeTheFullConversion) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    for (int n = 0; n < 20000; ++n) {
        std::string t;
        if (rng() & 1) t += '-';
        int int_digits = static_cast<int>(rng() % 10), frac_digits = static_cast<int>(rng() % 10);
        // The first digit is 1 to 9, so no text has a leading zero. With no whole digits the text
        // starts at the point, as in ".5".
        for (int k = 0; k < int_digits; ++k) t += static_cast<char>('0' + (k == 0 ? 1 + rng() % 9 : rng() % 10));
        t += '.';
        for (int k = 0; k < frac_digits; ++k) t += static_cast<char>('0' + rng() % 10);
        PlainNumber p = read_plain(t);
        // Only the point and perhaps a minus were written, which is no number.
        if (int_digits + frac_digits == 0) {
            EXPECT_EQ(p.kind, 0);
            continue;
        }
        // Up to 15 digits are always exact in a double; longer ones may go to the scanner.
        if (int_digits + frac_digits > 15 && p.kind == 0) continue;
        ASSERT_EQ(p.kind, 1) << t;
        double want = std::strtod(t.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&p.d, &want, sizeof want), 0) << t;
        // The general reader must give the same bits, whichever way it takes inside.
        double full = read_double(t);
        ASSERT_EQ(std::memcmp(&full, &want, sizeof want), 0) << t;
    }
}

}  // namespace
}  // namespace orvik
