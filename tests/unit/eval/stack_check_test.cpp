// The value-stack count kept by expression nodes: every node is evaluated
// through eval_node, which hands the node its temporary and, in the checked
// build, stops the run when the node did not leave exactly one more item.
#include <gtest/gtest.h>

#include "eval/fns.h"

namespace orvik::ev {
namespace {

void pushes_one(const Expr*, Cell* dest, Val& out) {
    vs_push();
    set_temp(out, dest);
}

TEST(StackCount, NodeLeavesOneItemForItsResult) {
    Expr e;
    e.fn = pushes_one;
    Temp t;
    Val v;
    const int before = g_vs;
    eval_node(&e, &t, v);
    EXPECT_EQ(g_vs, before + 1);
    EXPECT_EQ(v.cell, &t);
    vs_pop(1);
}

#ifdef ORVIK_CHECK_STACK
void pushes_none(const Expr*, Cell* dest, Val& out) { set_temp(out, dest); }

void pushes_two(const Expr*, Cell* dest, Val& out) {
    vs_push();
    vs_push();
    set_temp(out, dest);
}

TEST(StackCountDeathTest, MiscountingNodeStopsTheCheckedBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        EvalFn fn;
        const char* message;
    };
    for (const Row& r : {Row{pushes_none, "count 0 -> 0 \\(expected 1\\) after the node at line 42"},
                         Row{pushes_two, "count 0 -> 2 \\(expected 1\\) after the node at line 42"}}) {
        Expr e;
        e.fn = r.fn;
        e.line = 42;
        EXPECT_DEATH(
            {
                g_vs = 0;
                Temp t;
                Val v;
                eval_node(&e, &t, v);
            },
            r.message);
    }
}
#endif

}  // namespace
}  // namespace orvik::ev
