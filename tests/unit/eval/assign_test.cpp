// Assignment: plain, compound and chained stores, a value assigned to itself,
// the special-variable hook after a store, and the errors for arrays and for a
// target that is no variable.
#include "unit/eval/cases.h"

namespace orvik::test {

TEST(Assign, Stores) {
    expect_cases({
        {"BEGIN { a = b = 3; print a, b; }", "3 3\n"},
        {"BEGIN { x = 10; x -= 3; x *= 2; x /= 4; x %= 2; y = 5; y ^= 2; print x, y; }",
         "1 25\n"},
        {"BEGIN { x = 6; x &= 3; y = 6; y |= 1; z = 6; z @= 3; s = 1; s <<= 3; print x, y, z, s; }",
         "2 7 5 8\n"},
        // A value assigned to itself keeps its value.
        {"BEGIN { x = \"abc\"; x = x; a[1] = \"q\"; a[1] = a[1]; b[1] = 1; b[2] = 2; b = b;"
         " print x, a[1], b[1], b[2]; }",
         "abc q 1 2\n"},
        // Assigning a scalar to an array variable empties it.
        {"BEGIN { a[1] = 1; a[2] = 2; a = 7; r = 2 in a; print a, r; }", "7 0\n"},
    });
}

TEST(Assign, FieldsTakeEffect) {
    expect_cases({
        {"BEGIN { $2 = \"X\"; print $0; $5 = \"e\"; print $0, NF; }", "a X c\na X c  e 5\n",
         "a b c"},
        {"BEGIN { NF = 2; print $0; }", "a b\n", "a b c"},
    });
}

TEST(Assign, Errors) {
    expect_error("BEGIN { b[1] = 1; a[1] = b; }",
                 "Error (4500): Cannot Assign Array To Array Element.", 4);
    expect_error("BEGIN { b[1] = 1; x += b; }", "Error (4510): Array Cannot Operate on Scalar.", 4);
    // pd_sym of a number out of range gives a temporary, which cannot be assigned.
    expect_error("BEGIN { pd_sym(0) = 5; }",
                 "Error (4520): Assignment Operator Needs A Variable On Left.", 4);
    expect_error("BEGIN { ++pd_sym(0); }", "Error (4050): pre/post '++' or '--' Needs a Variable.",
                 4);
}

}  // namespace orvik::test
