// The number recognizer and reading texts as numbers.
#include <gtest/gtest.h>

#include <climits>

#include "values/number.h"

namespace orvik {
namespace {

struct KindCase {
    const char* text;
    int kind;
    std::size_t matched;
};

TEST(NumberKind, LongestPrefixDecides) {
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
    EXPECT_DOUBLE_EQ(read_number("1e1234").d, 1e123);  // the exponent has three digits at most
}

TEST(NumberRead, IntegersSaturateAndReReadUnsigned) {
    bool over = false;
    EXPECT_EQ(read_integer("99999999999", 10, &over), INT_MAX);
    EXPECT_TRUE(over);
    EXPECT_EQ(read_integer("-2147483648", 10, &over), INT_MIN);
    EXPECT_FALSE(over);
    EXPECT_EQ(read_integer("-2147483649", 10, &over), INT_MIN);
    EXPECT_TRUE(over);
    EXPECT_EQ(read_integer("0xFFFFFFFF", 16, &over), INT_MAX);
    EXPECT_EQ(read_unsigned("0xFFFFFFFF", 16), 0xFFFFFFFFu);
    EXPECT_EQ(read_unsigned("4294967295", 10), 0xFFFFFFFFu);
}

TEST(NumberRead, DoubleToIntTruncatesAndClamps) {
    EXPECT_EQ(double_to_int(2.9), 2);
    EXPECT_EQ(double_to_int(-2.9), -2);
    EXPECT_EQ(double_to_int(1e20), INT_MAX);
    EXPECT_EQ(double_to_int(-1e20), INT_MIN);
    EXPECT_EQ(double_to_int(0.0 / 0.0), 0);
}

}  // namespace
}  // namespace orvik
