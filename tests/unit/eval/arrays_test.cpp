// Arrays as the executor uses them: the order of `for (k in a)`, which
// subscripts select the same element, the variable being its first element,
// prefix references, membership without creation, delete and deletea, copies
// and whole-array operators.
#include "unit/eval/cases.h"

namespace orvik::test {

TEST(Arrays, OrderAndKeys) {
    expect_cases({
        {"BEGIN { a[10]; a[2]; a[\"b\"]; a[\"a\"]; for (k in a) print k; }", "2\n10\na\nb\n"},
        {"BEGIN { a[\"1\"] = \"s\"; a[1] = \"n\"; for (k in a) print k, a[k], e_type(k); }",
         "1 n 4\n1 s 2\n"},
        {"BEGIN { a[$1] = \"f\"; a[2.7] = \"t\"; print a[1], a[2]; }", "f t\n", "1"},
        {"BEGIN { a[1] = \"one\"; a[65537] = \"big\"; print a[1], a[65537]; }", "one big\n"},
    });
}

TEST(Arrays, IdentityOfTheVariable) {
    expect_cases({
        // A scalar that is subscripted keeps its value as its first element's.
        {"BEGIN { x = 5; print x[1]; x[2] = 7; print x; }", "5\n5\n"},
        // A prefix reference denotes the first element below it.
        {"BEGIN { a[1][3] = \"p\"; a[1][5] = \"q\"; print a[1]; for (k in a[1]) print k; }",
         "p\n3\n5\n"},
        // Deleting the first element keeps the variable; its value is the new first.
        {"BEGIN { a[1] = 1; a[2] = 2; a[3] = 3; delete a[1]; for (k in a) print k, a[k]; print a; }",
         "2 2\n3 3\n2\n"},
    });
}

TEST(Arrays, MembershipDoesNotCreate) {
    expect_cases({
        {"BEGIN { if (1 in a) print \"yes\"; for (k in a) n++; print n + 0;"
         " x = a[1]; for (k in a) m++; print m; }",
         "0\n1\n"},
        {"BEGIN { a[1][2] = 3; print 2 in a[1], 3 in a[1], 1 in a; }", "1 0 1\n"},
    });
}

TEST(Arrays, DeleteAndDeletea) {
    expect_cases({
        {"BEGIN { a[1] = 1; deletea a; r = 1 in a; print r, a == \"\"; a[2] = 2; print a; }",
         "0 1\n2\n"},
        {"BEGIN { a[1][1] = 1; a[1][2] = 2; a[2] = 3; delete a[1]; for (k in a) print k; }",
         "2\n"},
    });
    expect_error("BEGIN { a[1] = 1; delete a[2]; }",
                 "Error (4090): Attempt To Delete Non-Existent Array Element.", 4);
    expect_error("BEGIN { x = 1; delete x[1]; }",
                 "Error (4090): Attempt To Delete Non-Existent Array Element.", 4);
}

TEST(Arrays, WholeArrayValues) {
    expect_cases({
        // A copy is independent of its source.
        {"BEGIN { b[1] = \"x\"; a = b; a[1] = \"y\"; print b[1], a[1]; }", "x y\n"},
        {"BEGIN { a[1] = 1; a[2] = 2; a += 1; print a[1], a[2]; }", "2 3\n"},
        {"BEGIN { a[1] = 2; a[2] = 3; b[1] = 3; b[2] = 4; b[3] = 5; a *= b;"
         " r = 3 in a; print a[1], a[2], r; }",
         "6 12 0\n"},
        {"BEGIN { a[1] = 1; a[2] = 2; b = -a; print b[1], b[2], a[1]; c = a + 10; print c[2], a[2]; }",
         "-1 -2 1\n12 2\n"},
        {"BEGIN { a[1] = \"x\"; a[2] = \"y\"; a[3] = \"z\"; rotate(a); print a[1] a[2] a[3]; }",
         "yzx\n"},
    });
}

}  // namespace orvik::test
