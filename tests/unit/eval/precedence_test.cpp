// Precedence, associativity and concatenation, and the order in which
// postfix increments take effect (when the value that carries them is let go).
#include "unit/eval/cases.h"

namespace orvik::test {

TEST(Precedence, Levels) {
    expect_cases({
        {"BEGIN { print -2 ^ 2, 2 ^ 3 ^ 2, 10 - 2 - 3, 64 / 4 / 2; }", "4 512 5 8\n"},
        {"BEGIN { print 1 < 2 == 1, 3 & 1 == 1, 2 & 1 == 1; }", "1 1 0\n"},
        {"BEGIN { print 1 << 2 + 1, 1 << 2 < 5, 6 | 1 @ 3 & 2; }", "8 1 7\n"},
        {"BEGIN { print 1 || 0 && 0, 0 ? 1 : 2 ? 3 : 4, !0 + 1; }", "1 3 2\n"},
        {"BEGIN { x = 0; r = 0 && x++; s = 1 || x++; print x, r, s; }", "0 0 1\n"},
        {"BEGIN { a[1]; print 1 in a, 2 in a, \"abc\" ~~ /b/, \"abc\" !~ /b/; }", "1 0 1 0\n"},
    });
}

TEST(Precedence, Concatenation) {
    expect_cases({
        {"BEGIN { x = 5; print x -1, 1 2, 1 \" \" 2; }", "4 12 1 2\n"},
        {"BEGIN { print 1 + 2 \"x\", 2 * 3 4, \"a\" \"b\" == \"ab\"; }", "3x 64 1\n"},
        {"BEGIN { x = \"v\"; print x (1 + 1) x; }", "v2v\n"},
    });
}

TEST(Postfix, AppliedWhenTheValueIsReleased) {
    expect_cases({
        // The left operand is copied first; the right one then reads 2.
        {"BEGIN { x = 1; print x++ + x; }", "3\n"},
        {"BEGIN { x = 5; y = x-- - x; print y, x; }", "1 4\n"},
        // A comparison reads both operands in place before either is released.
        {"BEGIN { x = 1; print x++ == x; print x; }", "1\n2\n"},
        // Built-in arguments are released after the call.
        {"BEGIN { x = 1; print x++, x; print x; }", "1 1\n2\n"},
        // Subscripts are released before the right side is evaluated.
        {"BEGIN { i = 1; a[i++] = i; for (k in a) print k, a[k]; }", "1 2\n"},
        // x = x++ stores x into itself, then the increment applies.
        {"BEGIN { x = 1; x = x++; print x; }", "2\n"},
        {"function f(a) { return a; } BEGIN { x = 1; print f(x++) + x; }", "3\n"},
        {"BEGIN { i = 1; print $i++, i; }", "a 2\n", "a b c"},
    });
}

}  // namespace orvik::test
