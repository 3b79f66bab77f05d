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
    operand_taken();
    EXPECT_EQ(g_vs, before);
}

// A slot is taken off however its stretch ends.
int inside_slot(bool leave_early) {
    StackSlot slot;
    if (leave_early) return g_vs;
    return g_vs + 100;
}

TEST(StackCount, SlotIsTakenOffOnEveryWayOut) {
    g_vs = 7;
    EXPECT_EQ(inside_slot(true), 8);
    EXPECT_EQ(g_vs, 7);
    EXPECT_EQ(inside_slot(false), 108);
    EXPECT_EQ(g_vs, 7);
    operands_replaced(3);
    EXPECT_EQ(g_vs, 5);
    vs_room(495);  // room up to the limit itself is allowed and leaves the count
    EXPECT_EQ(g_vs, 5);
    g_vs = 0;
}

// Each step tests the limit where the stack would: a push at the limit
// overflows, room is counted from the current count, a replacement never
// overflows, and taking off more than was pushed is an underflow.
TEST(StackCountDeathTest, StepsTestTheLimitWhereTheStackWould) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        int start;
        void (*step)();
        int end;  // the count after the step; -1: the step stops the run
    };
    const char* const overflow = "Error \\(6070\\): Stack Overflow";
    const Row rows[] = {
        {499, [] { vs_push(); }, 500},
        {500, [] { vs_push(); }, -1},
        {498, [] { vs_room(2); }, 498},
        {499, [] { vs_room(2); }, -1},
        {498, [] { vs_push_after(2); }, 499},
        {499, [] { vs_push_after(2); }, -1},
        {500, [] { operands_replaced(1); }, 500},
        {500, [] { StackSlot s; }, -1},
    };
    for (const Row& r : rows) {
        if (r.end < 0) {
            EXPECT_DEATH(
                {
                    g_vs = r.start;
                    r.step();
                },
                overflow)
                << "from " << r.start;
        } else {
            g_vs = r.start;
            r.step();
            EXPECT_EQ(g_vs, r.end) << "from " << r.start;
        }
    }
    EXPECT_DEATH(
        {
            g_vs = 1;
            operand_taken(2);
        },
        "Error \\(4530\\): Stack Underflow");
    g_vs = 0;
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
