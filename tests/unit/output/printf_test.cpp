// printf formatting: a table of format, arguments and the exact text they
// give; long precisions checked against the C library's exact digits; the
// argument-count and format-type errors as death tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "output/output.h"
#include "test_values.h"
#include "values/vars.h"

namespace orvik {
namespace {

using test::Args;
using test::Val;

// Formats straight into a string, with no output stream involved. When format_printf ends the
// process on an error, the cleanup below is not reached, which matters only in the child of a
// death test.
std::string fmt(const Val& format, const std::vector<Val>& values) {
    Cell* f = format.make();
    Args args(values);
    // These are only pointers to the cells in args, so args has to stay alive until format_printf
    // returns.
    std::vector<const Cell*> cells(args.cells.begin(), args.cells.end());
    std::string out;
    format_printf(f, cells.data(), static_cast<int>(cells.size()), out);
    // The string is dropped first, while the cell that refers to it still exists.
    cell_drop_string(f);
    delete f;
    return out;
}

struct Case {
    // A Val and not a C string, so that a format can hold a NUL or be a number or an empty value.
    Val format;
    std::vector<Val> values;
    std::string expected;
};

class Printf : public ::testing::Test {
protected:
    void SetUp() override { init_variables(); }
};

TEST_F(Printf, ConversionsFlagsWidthsAndPrecisions) {
    const double inf = INFINITY;
    const Case cases[] = {
        // literal text and %%
        {"%d%%", {5}, "5%"},
        {"100%%", {}, "100%"},
        {"%%d", {}, "%d"},
        {"%%%d", {3}, "%3"},
        {"50%", {}, "50%"},
        {"%y and %5%", {}, "%y and %5%"},
        {std::string("a\0b%d", 5), {7}, std::string("a\0b7", 4)},
        // the documented mixes
        {"%5.2f|%-4d|%x", {3.14159, 7, 255}, " 3.14|7   |ff"},
        {"%s", {"first", "ignored"}, "first"},
        // signed integers: the full 32 bits without any size letter
        {"%d", {100000}, "100000"},
        {"%d", {-40000}, "-40000"},
        {"%i|%ld|%hd", {42, 2147483647, 70000}, "42|2147483647|70000"},
        {"%d", {-2147483647 - 1}, "-2147483648"},
        {"%d|%d|%d", {3.99, -3.99, 1e12}, "3|-3|1000000000000"},
        {"%d|%d", {"12abc", Val("0x1F", VT_INT_STRING)}, "12|31"},
        {"%+d|% d|%+ d|%05d|%-5d|", {5, 5, 5, -42, 42}, "+5| 5|+5|-0042|42   |"},
        {"%.3d|%8.3d|%08.3d|%.0d|%5.0d|", {7, -7, 7, 0, 0}, "007|    -007|     007||     |"},
        // unsigned forms
        {"%o|%u|%x|%X", {-1, -1, -1, 255}, "37777777777|4294967295|ffffffff|FF"},
        {"%#o|%#o|%#x|%#X|%#x|%#.3o", {8, 0, 255, 255, 0, 8}, "010|0|0xff|0XFF|0|010"},
        {"%#08x|%+u", {255, 7}, "0x0000ff|7"},
        // characters and strings
        {"%c|%c|%c|%3c|%-3c|", {65, "hello", Val::chr('q'), Val::chr('x'), 66}, "A|h|q|  x|B  |"},
        {"%c", {0}, std::string("\0", 1)},
        {"%c", {321}, "A"},  // the low 8 bits
        {"%5s|%-5s|%.2s|%05s|%s|", {"ab", "ab", "abcdef", "ab", ""}, "   ab|ab   |ab|   ab||"},
        {"[%s]", {std::string("a\0b", 3)}, std::string("[a\0b]", 5)},
        {"%s|%s|%s", {42, 0.1, Val()}, "42|0.1|"},
        // floating conversions
        {"%f|%.0f|%#.0f|%.1f", {1.5, 2.5, 2.0, 0.25}, "1.500000|2|2.|0.2"},
        {"%e|%E|%.2e|%+.2e", {12345.678, 12345.678, 0.0, 0.0}, "1.234568e+04|1.234568E+04|0.00e+00|+0.00e+00"},
        {"%g|%g|%G|%#g|%.3g|%g", {0.0001, 1e-5, 1e-5, 1.5, 3.14159, 100000.0},
         "0.0001|1e-05|1E-05|1.50000|3.14|100000"},
        {"%010.3f|%-8.1f|%+.1f", {-3.14159, 2.71, 2.0}, "-00003.142|2.7     |+2.0"},
        {"%5.1f|%05f|%-5f|", {inf, inf, -inf}, "  inf|  inf|-inf |"},
        {"%f", {"2.5"}, "2.500000"},
        {"%.2f", {Val::chr('A')}, "65.00"},
        // '*' widths and precisions, negative ones included
        {"%*d", {6, 42}, "    42"},
        {"%*.*f", {8, 2, 3.14159}, "    3.14"},
        {"%*d|", {-4, 7}, "7   |"},
        {"%.*d|%.*s", {-1, 5, 2, "hello"}, "5|he"},
        {"%0*d|%-*s|", {5, 42, 3, "a"}, "00042|a  |"},
        // n writes nothing but takes its argument; p shows the value in hex
        {"%n%d|%p", {1, 2, 255}, "2|0xff"},
        // a format that is not text, with no values, prints its text
        {12, {}, "12"},
        {2.5, {}, "2.5"},
        {Val(), {}, ""},
    };
    for (const Case& c : cases) {
        std::string shown = c.format.type == VT_STRING ? c.format.s : "(value)";
        EXPECT_EQ(fmt(c.format, c.values), c.expected) << "format " << shown;
    }
}

// Integer conversions of floats whose integer part lies outside 32 bits print
// the whole integer; within 32 bits (and for integers) the 32-bit rules stay.
TEST_F(Printf, IntegerConversionsOfFloatsBeyond32Bits) {
    const double inf = INFINITY;
    const Case cases[] = {
        // at and around the signed 32-bit limits
        {"%d|%d|%d|%d", {2147483647.9, 2147483648.0, -2147483648.5, -2147483649.0},
         "2147483647|2147483648|-2147483648|-2147483649"},
        {"%i|%d|%d", {4294967296.0, 9007199254740992.0, 9007199254740993.0},
         "4294967296|9007199254740992|9007199254740992"},
        {"%d|%d|%d", {1e15, 1e16, -1e16}, "1000000000000000|10000000000000000|-10000000000000000"},
        {"%d|%d", {1e30, -1e30}, "1000000000000000019884624838656|-1000000000000000019884624838656"},
        // unsigned forms: the value itself, negatives as 64-bit two's complement
        {"%u|%o|%x|%X", {3e9, 3e9, 3e9, 4294967296.0}, "3000000000|26264057000|b2d05e00|100000000"},
        {"%u|%o|%x|%X", {-3e9, -3e9, -3e9, -3e9},
         "18446744070709551616|1777777777751513721000|ffffffff4d2fa200|FFFFFFFF4D2FA200"},
        {"%x|%o|%x", {1e30, 1e30, -1e30},
         "c9f2c9cd04675000000000000|1447626234640431650000000000000000|-c9f2c9cd04675000000000000"},
        {"%u|%x", {18446744073709551616.0, 18446744073709551616.0}, "18446744073709551616|10000000000000000"},
        // flags, widths and precisions apply to the whole value
        {"%+d|% d|%015d|%-15d|%.12d", {3e9, 3e9, -3e9, 3e9, 3e9},
         "+3000000000| 3000000000|-00003000000000|3000000000     |003000000000"},
        {"%#o|%#x|%#X|%12x|", {3e9, 3e9, 3e9, 3e9}, "026264057000|0xb2d05e00|0XB2D05E00|    b2d05e00|"},
        // infinities have no integer: written as such; NaN converts to 0
        {"%d|%5d|%-5d|%+x|%05d|%d", {inf, inf, -inf, inf, -inf, std::nan("")}, "inf|  inf|-inf |+inf| -inf|0"},
        // texts that read as numbers beyond 32 bits, of every string type
        {"%d|%d|%x|%d", {"3000000000", Val("-3000000000", VT_FLOAT_STRING), "0xFFFFFFFF", "99999999999999999999"},
         "3000000000|-3000000000|ffffffff|100000000000000000000"},
        {"%d|%u|%x", {Val("1704067200123", VT_FLOAT_STRING), " +4294967296 ", "0x1FFFFFFFFFFFFFFFF"},
         "1704067200123|4294967296|20000000000000000"},
        // integers keep the 32-bit forms; the other conversions are unchanged
        {"%d|%x|%u|%o", {-2147483647 - 1, -1, -1, -1}, "-2147483648|ffffffff|4294967295|37777777777"},
        {"%e|%f|%g|%s", {3e9, 3e9, 3e9, Val("3000000000", VT_FLOAT_STRING)},
         "3.000000e+09|3000000000.000000|3e+09|3000000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(fmt(c.format, c.values), c.expected) << "format " << c.format.s;
}

// Precisions beyond the digits a double has are filled with zeros; the result
// must equal the exact expansion the C library gives.
TEST_F(Printf, LongPrecisionsGiveExactDigits) {
    // The smallest double, 5e-324, needs 1074 decimal places, so "%.1100f" covers its whole
    // expansion and then zeros, while "%.900e" goes past its last significant digit.
    const double values[] = {5e-324, 0.1, 1.0 / 3, 1e300, -2.5, 0.0};
    const char* formats[] = {"%.1300f", "%.1100f", "%.900e", "%.950E", "%#.900g", "%.900g", "%#1400.1200f"};
    for (double d : values) {
        for (const char* f : formats) {
            // The longest result is 1e300 under "%.1300f": 301 digits, the point and 1300
            // decimals, 1602 characters in all. If the buffer were too small, snprintf would
            // return more than it stored and the comparison would read past the end.
            std::vector<char> buf(4000);
            int n = std::snprintf(buf.data(), buf.size(), f, d);
            ASSERT_GT(n, 0);
            EXPECT_EQ(fmt(f, {d}), std::string(buf.data(), n)) << f << " of " << d;
        }
    }
}

// Widths and precisions beyond 16 M (and beyond 16 bits) are made exactly as
// asked, from the format's digits and from '*' alike.
TEST_F(Printf, LargeWidthsAndPrecisionsAreNotCut) {
    const std::size_t big = 20000000;  // above 2^24
    std::string w = fmt("%20000000d", {1});
    ASSERT_EQ(w.size(), big);
    EXPECT_EQ(w.back(), '1');
    EXPECT_EQ(w.find_first_not_of(' '), big - 1);
    EXPECT_EQ(fmt("%*d", {20000000, 1}).size(), big);
    EXPECT_EQ(fmt("%*d", {20000000.9, 1}).size(), big);  // a float '*' truncated, not cut
    EXPECT_EQ(fmt("%*d|%-*d|%.*f|%*.*d|", {5, 1, -5.7, 2, 2, 3.14159, 4.9, "3", 7}), "    1|2    |3.14| 007|");
    std::string left = fmt("%-*s|", {-20000000, "x"});
    ASSERT_EQ(left.size(), big + 1);
    EXPECT_EQ(left.substr(0, 2), "x ");
    std::string z = fmt("%.*d", {20000000, 7});
    ASSERT_EQ(z.size(), big);
    EXPECT_EQ(z.back(), '7');
    EXPECT_EQ(z.find_first_not_of('0'), big - 1);
    std::string f = fmt("%.20000000f", {1.0});
    ASSERT_EQ(f.size(), big + 2);
    EXPECT_EQ(f.substr(0, 4), "1.00");
    EXPECT_EQ(f.find_first_not_of('0', 2), std::string::npos);
    std::string e = fmt("%.20000000e", {2.5});
    ASSERT_EQ(e.size(), big + 6);
    EXPECT_EQ(e.substr(e.size() - 5), "0e+00");
    EXPECT_EQ(fmt("%70000s", {"x"}).size(), 70000u);
}

using PrintfDeathTest = Printf;

TEST_F(PrintfDeathTest, ArgumentAndFormatErrors) {
    // The number tells which argument ran out: 4170 is the value of a conversion without '*', 4180
    // the '*' precision, and 4190 the value after a '*' was filled. So "%*.*f" gives 4180 with
    // only {8} and 4190 with {8, 2}.
    const char* kExceed = "Format Specifications Exceed Arguments To Print\\.";
    EXPECT_EXIT(fmt("%s and %s", {"x"}), ::testing::ExitedWithCode(4),
                std::string("Error \\(4170\\): ") + kExceed);
    EXPECT_EXIT(fmt("%d", {}), ::testing::ExitedWithCode(4), "Error \\(4170\\)");
    EXPECT_EXIT(fmt("%*d", {6}), ::testing::ExitedWithCode(4), std::string("Error \\(4190\\): ") + kExceed);
    EXPECT_EXIT(fmt("%*.*f", {8}), ::testing::ExitedWithCode(4),
                std::string("Error \\(4180\\): ") + kExceed);
    EXPECT_EXIT(fmt("%*.*f", {8, 2}), ::testing::ExitedWithCode(4), "Error \\(4190\\)");
    // With values to format, the format must be a string; a number is printed as its own text only
    // when no values follow. A single character does not count as a string, not even '%'.
    EXPECT_EXIT(fmt(5, {1}), ::testing::ExitedWithCode(4),
                "Error \\(4160\\): \\[sf\\]printf Needs Format String As First Argument");
    EXPECT_EXIT(fmt(Val::chr('%'), {1}), ::testing::ExitedWithCode(4), "Error \\(4160\\)");
}

// A field no memory can hold is exhausted memory, not a shorter field.
TEST_F(PrintfDeathTest, WidthBeyondMemoryIsError6000) {
    const char* kNoMemory = "Error \\(6000\\): Unable To Allocate Memory";
    EXPECT_EXIT(fmt("%99999999999999999999d", {1}), ::testing::ExitedWithCode(6), kNoMemory);
    EXPECT_EXIT(fmt("%.99999999999999999999f", {1.0}), ::testing::ExitedWithCode(6), kNoMemory);
    EXPECT_EXIT(fmt("%.99999999999999999999d", {1}), ::testing::ExitedWithCode(6), kNoMemory);
    EXPECT_EXIT(fmt("%-99999999999999999999s", {"a"}), ::testing::ExitedWithCode(6), kNoMemory);
    // A '*' beyond 32 bits keeps its value: refused, not cut to 2^31.
    EXPECT_EXIT(fmt("%*d", {1e30, 1}), ::testing::ExitedWithCode(6), kNoMemory);
    EXPECT_EXIT(fmt("%-*d", {-1e30, 1}), ::testing::ExitedWithCode(6), kNoMemory);
    EXPECT_EXIT(fmt("%.*f", {Val("99999999999999999999", VT_FLOAT_STRING), 1.0}), ::testing::ExitedWithCode(6),
                kNoMemory);
}

TEST_F(Printf, SprintfReturnsOwnedText) {
    Args a{"%s=%d", "n", 3};
    Cell* r = bi_sprintf(a.a);
    ASSERT_EQ(r->type, VT_STRING);
    EXPECT_EQ(r->text(), "n=3");
    // The result is not marked static, and the caller releases it.
    EXPECT_EQ(r->v.s->is_static, 0);
    cell_release(r);
    Args empty{""};
    // An empty format still gives a string of length zero, not an empty value.
    r = bi_sprintf(empty.a);
    ASSERT_EQ(r->type, VT_STRING);
    EXPECT_EQ(r->text(), "");
    cell_release(r);
}

}  // namespace
}  // namespace orvik
