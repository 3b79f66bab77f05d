// Values as the operators compute, convert and print them: arithmetic by
// type (characters wrap at 8 bits, integers divide to integers), rotation of
// texts, numeric texts from the record, comparisons and truth.
#include "unit/eval/cases.h"

namespace orvik::test {

TEST(Values, ArithmeticByType) {
    expect_cases({
        {"BEGIN { print 7 / 2, 7 / 2.0, 7.0 / 2; }", "3 3.5 3.5\n"},
        {"BEGIN { print -7 % 3, 7 % -3, -1 >> 28, 1 << 4; }", "-1 1 15 16\n"},
        {"BEGIN { print 2147483647 + 1, 65536 * 65536; }", "-2147483648 0\n"},
        {"BEGIN { print 2 ^ 10, 2 ^ -1, 2.0 ^ 2, 9 ^ 0.5; }", "1024 0 4 3\n"},
        // 'd' is 100: two of them make the character 200, a third wraps to 44 (',').
        {"BEGIN { print 'd' + 'd' + 'd', 'a' + 1; }", ", 98\n"},
        {"BEGIN { print \"abc\" + \"def\", \"3x\" + 4, x + 0; }", "0 7 0\n"},
        {"BEGIN { print 7.5 % 2, -7.5 % 2, 5 & 3.9, 1.0 / 0; }", "1.5 -1.5 1 inf\n"},
    });
}

TEST(Values, DivisionByZeroIsAnError) {
    expect_error("BEGIN { x = 1 / 0; }", "Error (4060): Division By Zero.", 4);
    expect_error("BEGIN { x = 5; x %= 0; }", "Error (4060): Division By Zero.", 4);
    expect_error("BEGIN { x = 'a' / 'b' - 'b' / 'a'; y = 'a' % (x - x); }",
                 "Error (4060): Division By Zero.", 4);
}

TEST(Values, RotationOfTexts) {
    expect_cases({
        {"BEGIN { x = \"abc\"; x <<= 1; y = \"abc\"; y >>= 1; print x, y; }", "cab bca\n"},
        {"BEGIN { x = \"abcde\"; print x << 2, x >> 2, x << 5, x << 0, x >> -1, x; }",
         "deabc cdeab abcde abcde eabcd abcde\n"},
        {"BEGIN { print \"abc\" << 1, \"abc\"; e = \"\"; print \"[\" (e << 3) \"]\"; }",
         "cab abc\n[]\n"},
    });
}

TEST(Values, UnaryAndIncrementByType) {
    expect_cases({
        {"BEGIN { print -\"3\", -\"abc\", -'5', +\"2.5\", ~0; }", "-3 0 -5 2.5 -1\n"},
        {"BEGIN { s = \"abc\"; s++; c = 'a'; c++; f = 1.5; f++; e--; print s, c, f, e; }",
         "1 b 2.5 -1\n"},
        {"BEGIN { x = $1; x++; y = $2; y++; print x, y; }", "8 1.5\n", "7 0.5"},
    });
}

TEST(Values, NumericTextFromTheRecord) {
    expect_cases({
        {"BEGIN { print $1 + 0, $2 + 0, $3 + 0, $4 + 0; }", "8 31 12 0\n", "010 0x1F 12abc abc"},
        // A string constant compares as text; a field that looks numeric as a number.
        {"BEGIN { print \"10\" < 9, $1 < 9; }", "1 0\n", "10"},
        // A float-looking field compares in doubles.
        {"BEGIN { print $1 == 2, $1 > 2; }", "0 1\n", "2.5"},
    });
}

TEST(Values, Truth) {
    expect_cases({
        {"BEGIN { if (\"0\") print \"text\"; if (0) print \"zero\"; if (x) print \"empty\"; }",
         "text\n"},
        {"BEGIN { if ($1) print \"field\"; if ($1 + 0) print \"number\"; }", "field\n", "0"},
        {"BEGIN { print x == 0, x == \"\", !x, !\"a\"; }", "1 1 1 0\n"},
    });
}

}  // namespace orvik::test
