// Run-time state shared by the executor's files, held in one RunState: the
// control flags that end statements early, the mode flags and their scope
// guards, the count of the value stack with its two errors; the guard that
// bounds native recursion, and the temporaries that nodes hand to each
// other. Internal to src/eval.
#pragma once

#include <cstddef>
#include <cstdint>

#include "values/array.h"
#include "values/cell.h"

namespace orvik {
extern void (*g_special_assigned)(Cell* c);
extern std::size_t (*g_native_stack_size)();
}

namespace orvik::ev {

// ---- the run state --------------------------------------------------------------
// The `switch` being run: its value and how far its labels have matched.
struct SwitchState {
    Cell* value = nullptr;  // null: no switch value (no switch, or the default pass)
    bool matching = false;
    bool default_seen = false;
    bool run_default = false;
};

// The executor's state as plain values, all in one struct so that a nested
// run (`execute`) saves and restores it whole: a member added here is saved
// with the rest. The names below are the members under their own names.
struct RunState {
    int vs = 0;            // the value-stack count
    uint8_t ctl = 0;       // CtlBit: what ends statements early
    uint8_t run_code = 0;  // the run_control code: 57, 64, 65, 70 or 0
    bool pattern = false;        // a pattern is being evaluated
    bool match_operand = false;  // the value is an operand of ~ (never matched itself)
    bool lookup_only = false;    // a subscript looks its element up without creating it
    SwitchState sw;
    Cell* return_dest = nullptr;  // where the running function's `return` stores
};
extern RunState g_run;

// ---- control flags -----------------------------------------------------------
// One byte that every statement loop tests after each statement: non-zero
// when a break, continue, return or run_control code is pending.
enum CtlBit : uint8_t { CTL_BREAK = 1, CTL_CONTINUE = 2, CTL_RETURN = 4, CTL_RUN = 8 };
inline uint8_t& g_ctl = g_run.ctl;
inline uint8_t& g_run_code = g_run.run_code;

inline bool run_control_set() { return (g_ctl & CTL_RUN) != 0; }
void set_run_code(uint8_t code);

// Pattern flag, match-operand flag and lookup-only flag of the evaluator.
inline bool& g_pattern_flag = g_run.pattern;
inline bool& g_match_operand = g_run.match_operand;
inline bool& g_lookup_only = g_run.lookup_only;
inline SwitchState& g_switch = g_run.sw;
// The Cell the running function's `return` stores into (null outside).
inline Cell*& g_return_dest = g_run.return_dest;

// Sets a mode flag for a stretch of evaluation and gives its old value back
// when the stretch ends, whichever way it ends. The flag is a template
// argument so that the guard holds nothing but the old value.
template <bool RunState::*Flag>
class FlagScope {
public:
    explicit FlagScope(bool value) : saved_(g_run.*Flag) { g_run.*Flag = value; }
    ~FlagScope() { g_run.*Flag = saved_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    const bool saved_;
};
using PatternFlag = FlagScope<&RunState::pattern>;
using OperandFlag = FlagScope<&RunState::match_operand>;
using LookupFlag = FlagScope<&RunState::lookup_only>;

// The flags a call's arguments are evaluated with: each argument is a value
// of its own (never matched against the record in a pattern), and a
// subscript among them creates its element.
struct ArgumentFlags {
    OperandFlag operand{true};
    LookupFlag lookup{false};
};

// ---- the value stack -----------------------------------------------------------
// Values travel between nodes in native frames; this count mirrors how many
// items the stack would hold, so that its limit is reached at the same depth.
// Every node leaves one item (its result); the count changes only through
// the steps below, each placed where the stack would push, pop or test.
constexpr int kStackLimit = 500;
inline int& g_vs = g_run.vs;
[[noreturn]] void stack_overflow();
[[noreturn]] void stack_underflow();

// A node's result (or an operand read in line) pushed. Its partner is the
// consumer's operand_taken / take_node, unless the item stays as the
// consumer's own result.
inline void vs_push() {
    if (g_vs >= kStackLimit) stack_overflow();
    ++g_vs;
}
// Room for k more items for a moment: what the stack would push and pop at
// once (an operand read in line, a copy on its way into a temporary).
inline void vs_room(int k) {
    if (g_vs + k > kStackLimit) stack_overflow();
}
// The n items that nodes this routine evaluated pushed are taken off (their
// partner is the push inside eval_node).
inline void operand_taken(int n = 1) {
    g_vs -= n;
    if (g_vs < 0) stack_underflow();
}
// n operands taken off and the result pushed in their place.
inline void operands_replaced(int n) {
    operand_taken(n);
    vs_push();
}
// A push into room that vs_room just tested (its partner is the consumer's
// operand_taken, as for vs_push).
inline void vs_push_in_room() { ++g_vs; }
// A result pushed after k items took room for a moment (an operand's push and
// its copy), the room already checked by the same test.
inline void vs_push_after(int k) {
    vs_room(k);
    ++g_vs;
}
// An item that lives for one stretch of a routine: pushed (and tested) when
// made, taken off when the stretch ends, whichever way it ends.
class StackSlot {
public:
    StackSlot() { vs_push(); }
    ~StackSlot() { --g_vs; }  // pushed here: it cannot underflow
    StackSlot(const StackSlot&) = delete;
    StackSlot& operator=(const StackSlot&) = delete;
};

// ---- native recursion -------------------------------------------------------
// Every recursion whose depth the Utility controls checks the frame address
// against a limit set when the first run begins; beyond it the run ends with
// the stack-overflow error instead of exhausting the native stack.
extern uintptr_t g_native_limit;
[[noreturn]] void native_overflow();
inline void native_guard() {
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < g_native_limit) native_overflow();
}
// Sets the limit from the current frame when no run is in progress (the
// test is inline: every action and pattern makes it).
void native_enter_slow();
inline void native_enter() {
    if (!g_native_limit) native_enter_slow();
}

// ---- temporaries ------------------------------------------------------------------
// Pool slot of temporaries that live in native frames or in the executor's
// Cell stack: cell_release drops their contents and frees nothing.
constexpr uint8_t kFrameSlot = 200;

// Drops a temporary's text, array and cached expression, leaving it empty.
void temp_clear_slow(Cell* c);
__attribute__((always_inline)) inline void temp_clear(Cell* c) {
    if (is_string_type(c->type) || c->array || c->regex_cache || c->depth) temp_clear_slow(c);
    c->type = VT_EMPTY;
}

struct Temp : Cell {
    Temp() {
        slot = kFrameSlot;
        in_use = 1;
    }
    ~Temp() {
        if (is_string_type(type) || array || regex_cache || depth) temp_clear_slow(this);
    }
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
};

// What an evaluated expression hands its consumer (the ValueRef of the value
// stack): its cell is either the temporary the consumer passed in, or a named
// Cell (variable, element, field, local, match group) with its subscript
// count and any pending postfix increment. The producer sets every field.
struct Val {
    Cell* cell;
    Cell* base;
    uint16_t pending_op;
    uint8_t subscripts;
};

inline void set_temp(Val& v, Cell* c) {
    v.cell = v.base = c;
    v.subscripts = 0;
    v.pending_op = 0;
}
inline bool is_named(const Cell* c) { return c && c->owner != nullptr; }
inline bool whole_array(const Val& v) { return v.cell && v.cell->depth != 0 && v.subscripts == 0; }

// Applies a pending postfix increment (to every element of an array used whole).
void apply_postfix(Val& v);
// Releases a value: the pending postfix of a named Cell is applied; a
// temporary is emptied.
inline void release(Val& v) {
    Cell* c = v.cell;
    if (!c) return;
    if (c->owner) {
        if (v.pending_op) apply_postfix(v);
    } else if (c->slot == kFrameSlot) {
        temp_clear(c);
    } else {
        cell_release(c);
    }
}

// Moves the value of a temporary Cell (text, array, cache and all) into
// another Cell, leaving the source empty.
void move_value_slow(Cell* dst, Cell* src);
inline void move_value(Cell* dst, Cell* src) {
    if (dst != src && !src->depth && !src->array && !src->regex_cache && !is_string_type(dst->type)) {
        dst->type = src->type;
        dst->v = src->v;
        src->type = VT_EMPTY;
        return;
    }
    move_value_slow(dst, src);
}
// Plain copy of a scalar value (assignment with operator 0).
void copy_scalar(Cell* dst, const Cell* src);

// Calls the special-variable hook for a Cell that was stored into. Only
// permanent Cells (built-in variables, fields, match groups, array elements)
// have effects. A store into an array's first element is one into the
// variable as well, which shows it from now on and has its effects.
void after_element_store(Cell* c);
inline void after_store(Cell* c) {
    if (c->slot == kPermanentSlot) {
        if (c->depth) [[unlikely]]
            return after_element_store(c);
        if (g_special_assigned) g_special_assigned(c);
    }
}

// ---- Cells held across calls that may delete array elements ----------------
// A value that refers to an element is registered while the executor holds
// it across evaluation that may delete elements, so that the arrays keep the
// Cell alive until it is let go.
struct HeldStack {
    const Cell** base = nullptr;
    const Cell** top = nullptr;
    const Cell** end = nullptr;
};
extern HeldStack g_held;
void hold_grow();
inline void hold_push(const Cell* c) {
    if (g_held.top == g_held.end) [[unlikely]] hold_grow();
    *g_held.top++ = c;
}
inline void hold_pop() { --g_held.top; }
std::size_t held_count();
void held_truncate(std::size_t n);
// Reports the held Cells and the slots of open scopes to the arrays library.
void report_held(void (*visit)(const Cell* c, void* ctx), void* ctx);
struct Hold {
    bool on;
    explicit Hold(const Cell* c) : on(c && c->depth != 0) {
        if (on) hold_push(c);
    }
    ~Hold() {
        if (on) hold_pop();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// The Cell an absent element stands for when looked up without creation:
// empty, nameless and never changed.
extern Cell g_absent;

}  // namespace orvik::ev
