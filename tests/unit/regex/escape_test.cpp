// decode_escape: every escape form, the digit limits, and the trailing backslash.
#include <gtest/gtest.h>

#include "regex/escape.h"

namespace orvik::test {
namespace {

// value is the decoded byte, held as an unsigned so that it compares as a number, and length is
// how many characters of the text the escape uses up.
struct EscapeCase {
    std::string text;
    unsigned value;
    std::size_t length;
};

TEST(DecodeEscape, Table) {
    // Octal and hex escapes both take at most three digits, so "\\1011" uses four characters and
    // leaves the last 1. With no hex digit after it, x stands for itself.
    const EscapeCase cases[] = {
        {"A", 'A', 1},       {"\\101", 65, 4},     {"\\1011", 65, 4},    {"\\7", 7, 2},
        {"\\0", 0, 2},       {"\\777", 0xFF, 4},   {"\\x41", 0x41, 4},   {"\\X41", 0x41, 4},
        {"\\x001", 1, 5},    {"\\x1", 1, 3},       {"\\xfff", 0xFF, 5},  {"\\xg", 'x', 2},
        {"\\Xz", 'X', 2},    {"\\a", 7, 2},        {"\\b", 8, 2},        {"\\f", 12, 2},
        {"\\n", 10, 2},      {"\\r", 13, 2},       {"\\s", 32, 2},       {"\\t", 9, 2},
        {"\\v", 11, 2},      {"\\T", 9, 2},        {"\\S", 32, 2},       {"\\N", 10, 2},
        {"\\.", '.', 2},     {"\\*", '*', 2},      {"\\(", '(', 2},      {"\\\\", '\\', 2},
        {"\\8", '8', 2},     {"\\9x", '9', 2},     {"\\", 0, 1},         {"\\q", 'q', 2},
        {"\xff", 0xFF, 1},
    };
    for (const EscapeCase& c : cases) {
        // No case has length 99, so a length that was never set is noticed.
        std::size_t len = 99;
        unsigned char v = decode_escape(c.text, 0, len);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(len, c.length) << c.text;
    }
}

TEST(DecodeEscape, WorksInsideLongerTextsAndAtTheEnd) {
    std::size_t len = 0;
    EXPECT_EQ(decode_escape("ab\\x4", 2, len), 4);
    EXPECT_EQ(len, 3u);
    // Past the end both value and length are 0. Only the length tells this from "\\0", which also
    // gives 0 but uses two characters.
    EXPECT_EQ(decode_escape("ab", 2, len), 0);
    EXPECT_EQ(len, 0u);
    std::string with_nul("\\x4\0", 4);  // the NUL is not a hex digit
    EXPECT_EQ(decode_escape(with_nul, 0, len), 4);
    EXPECT_EQ(len, 3u);
}

}  // namespace
}  // namespace orvik::test
