// The executor's shared run-time state: control flags, the value-stack
// count and its errors, the native recursion guard, temporaries and the
// plain copy of a value, and the registry of element Cells held across
// calls that may delete elements.
#include "eval/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/diag.h"
#include "eval/fns.h"
#include "eval/scopes.h"
#include "values/array.h"

namespace orvik::ev {

RunState g_run;
uintptr_t g_native_limit = 0;
}  // namespace orvik::ev

namespace orvik {
std::size_t (*g_native_stack_size)() = nullptr;
}

namespace orvik::ev {

Cell g_absent = [] {
    Cell c;
    c.slot = kPermanentSlot;
    c.in_use = 1;
    return c;
}();

void set_run_code(uint8_t code) {
    g_run_code = code;
    if (code)
        g_ctl |= CTL_RUN;
    else
        g_ctl &= static_cast<uint8_t>(~CTL_RUN);
}

void stack_overflow() {
    report_error(E_STACK_OVERFLOW);
    __builtin_unreachable();
}

void stack_underflow() {
    g_vs = 0;
    report_error(E_STACK_UNDERFLOW);
    __builtin_unreachable();
}

#ifdef ORVIK_CHECK_STACK
void stack_count_fault(const Expr* e, int before, int after) {
    std::fprintf(stderr, "orvik: value stack count %d -> %d (expected %d) after the node at line %d\n",
                 before, after, before + ExprKindInfo::net, e->line ? static_cast<int>(e->line) : g_diag.current_line);
    std::abort();
}
#endif

void native_overflow() {
    report_error(E_STACK_OVERFLOW);
    __builtin_unreachable();
}

// Native stack that nested Utility calls, blocks and expressions may use
// below the first run's frame: three quarters of the stack's size when the
// platform tells it, else 5 MB (well inside the usual 8 MB main stack).
constexpr uintptr_t kDefaultBudget = 5u << 20;
constexpr uintptr_t kLargestBudget = 64u << 20;

void native_enter_slow() {
    if (g_native_limit) return;
    uintptr_t budget = kDefaultBudget;
    if (g_native_stack_size) {
        uintptr_t size = g_native_stack_size();
        if (size) budget = size / 4 * 3 < kLargestBudget ? size / 4 * 3 : kLargestBudget;
    }
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    g_native_limit = here > budget ? here - budget : 1;
}

void temp_clear_slow(Cell* c) {
    if (c->depth || c->array) array_clear(c);
    if (is_string_type(c->type) && c->v.s) str_unref(c->v.s);
    c->v.d = 0;
    c->v.s = nullptr;
    c->type = VT_EMPTY;
    c->depth = 0;
    if (c->regex_cache) cell_drop_regex(c);
}

void after_element_store(Cell* c) { array_stored(c, g_special_assigned); }

void copy_scalar(Cell* dst, const Cell* src) {
    if (dst == src) return;
    if (is_string_type(src->type)) {
        StrRep* s = src->v.s;
        if (s) str_ref(s);
        if (is_string_type(dst->type) && dst->v.s) str_unref(dst->v.s);
        dst->type = src->type;
        dst->v.s = s;
        return;
    }
    if (is_string_type(dst->type) && dst->v.s) str_unref(dst->v.s);
    dst->type = src->type;
    dst->v = src->v;
}

void move_value_slow(Cell* dst, Cell* src) {
    if (dst == src) return;
    if (src->depth || src->array) {
        array_move(dst, src);
    } else {
        if (is_string_type(dst->type) && dst->v.s) str_unref(dst->v.s);
        dst->type = src->type;
        dst->v = src->v;
        src->type = VT_EMPTY;
        src->v.s = nullptr;
    }
    if (src->regex_cache) {
        cell_drop_regex(dst);
        dst->regex_cache = src->regex_cache;
        src->regex_cache = nullptr;
    }
}

// ---- held element Cells ----------------------------------------------------

HeldStack g_held;

void hold_grow() {
    std::size_t used = static_cast<std::size_t>(g_held.top - g_held.base);
    std::size_t cap = static_cast<std::size_t>(g_held.end - g_held.base);
    std::size_t want = cap ? cap * 2 : 64;
    auto* grown = new const Cell*[want];
    for (std::size_t i = 0; i < used; ++i) grown[i] = g_held.base[i];
    delete[] g_held.base;
    g_held.base = grown;
    g_held.top = grown + used;
    g_held.end = grown + want;
}

std::size_t held_count() { return static_cast<std::size_t>(g_held.top - g_held.base); }
void held_truncate(std::size_t n) {
    if (held_count() > n) g_held.top = g_held.base + n;
}

// Reports every Cell the executor holds: registered values and the slots of
// open scopes (parameters bound to a caller's element among them).
void report_held(void (*visit)(const Cell* c, void* ctx), void* ctx) {
    for (const Cell* const* h = g_held.base; h != g_held.top; ++h) visit(*h, ctx);
    for (int i = 0; i < g_scope_top; ++i) {
        const Scope& s = g_scope_data[i];
        for (uint16_t k = 0; k < s.n; ++k)
            if (s.slots[k]) visit(s.slots[k], ctx);
    }
}

}  // namespace orvik::ev
