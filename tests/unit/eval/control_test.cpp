// Loops and the statements that end an action early: while, do, both forms
// of for, break and continue, and next, exit, endfile and cycle with the
// code they leave for the scan loop.
#include "unit/eval/cases.h"

namespace orvik::test {

TEST(Loops, Forms) {
    expect_cases({
        {"BEGIN { while (i < 5) { i++; if (i == 2) continue; if (i == 4) break; print i; } }",
         "1\n3\n"},
        {"BEGIN { do print \"once\"; while (0); do { j++; } while (j < 3); print j; }",
         "once\n3\n"},
        {"BEGIN { for (i = 0; i < 3; i++) s = s i; print s; for (; j < 2; j++) t = t \"x\"; print t; }",
         "012\nxx\n"},
        // Integer subscripts come as integers, first and in order; text ones as text.
        {"BEGIN { a[\"x\"]; a[3]; a[-1]; for (k in a) print k, e_type(k); }", "-1 4\n3 4\nx 2\n"},
        // The next key is taken before the body runs.
        {"BEGIN { a[1]; a[2]; a[3]; for (k in a) { if (k == 1) delete a[2]; print k; } }", "1\n3\n"},
        {"BEGIN { for (i = 0; i < 3; i++) for (j = 0; j < 3; j++) { if (j == 1) break; print i j; } }",
         "00\n10\n20\n"},
    });
}

TEST(Control, CodesLeftForTheScanLoop) {
    struct Row {
        const char* utility;
        int control;
        int status;
        const char* out;
    };
    const Row rows[] = {
        {"BEGIN { print \"a\"; next; print \"b\"; }", 70, 0, "a\n"},
        {"BEGIN { endfile; print \"b\"; }", 64, 0, ""},
        {"BEGIN { exit 3; print \"b\"; }", 65, 3, ""},
        {"function f() { exit 2; } BEGIN { x = 1 + f(); print \"b\"; }", 65, 2, ""},
        {"BEGIN { for (i = 0; i < 3; i++) { while (1) { next; } } print \"b\"; }", 70, 0, ""},
        // cycle counts in CYCLE_COUNT; once it exceeds MAX_CYCLE it acts as next.
        {"BEGIN { MAX_CYCLE = 3; CYCLE_COUNT = 1; cycle; }", 57, 0, ""},
        {"BEGIN { MAX_CYCLE = 3; CYCLE_COUNT = \"2\"; cycle; }", 57, 0, ""},
        {"BEGIN { MAX_CYCLE = 3; CYCLE_COUNT = 3; cycle; }", 70, 0, ""},
    };
    for (const Row& row : rows) {
        Outcome r = run_utility(row.utility);
        EXPECT_EQ(r.control, row.control) << row.utility;
        EXPECT_EQ(r.status, row.status) << row.utility;
        EXPECT_EQ(r.out, row.out) << row.utility;
        EXPECT_EQ(r.err, "") << row.utility;
    }
}

}  // namespace orvik::test
