// The expression evaluator: constants, variables, fields and match parts,
// groupings, unary and postfix operators, subscripts, the binary levels
// (arithmetic through apply-binary on a temporary, comparisons, matching,
// membership, logical chains), the conditional and assignment. Each node
// keeps the value-stack count as the stack would hold its operands.
#include <string>

#include "compiler/tokens.h"
#include "driver/diag.h"
#include "eval/eval.h"
#include "eval/fns.h"
#include "eval/match.h"
#include "eval/ops.h"
#include "eval/scopes.h"
#include "values/array.h"
#include "values/vars.h"

namespace orvik::ev {

namespace {

inline void put_int(Cell* c, int32_t v) {
    if (is_string_type(c->type) && c->v.s) str_unref(c->v.s);
    c->type = VT_INT;
    c->v.i = v;
}

// Makes sure the left operand of an operator is the temporary `dest`.
inline void own_left(Val& l, Cell* dest) {
    if (l.cell == dest) return;
    Cell* c = l.cell;
    if (c->type == VT_INT && c->depth == 0 && !l.pending_op && !dest->depth) {
        vs_room(1);  // the copy's push, as take_into_temp makes it
        if (is_string_type(dest->type) && dest->v.s) str_unref(dest->v.s);
        dest->type = VT_INT;
        dest->v.i = c->v.i;
        return;
    }
    take_into_temp(l, dest);
}

// One step of an arithmetic, bitwise or concatenation chain: dest op= r.
// Two integers go straight to the integer arithmetic, unless the operator
// is a concatenation, which appends texts whatever the operands are.
inline void arith_step(uint16_t op, Cell* dest, Val& r) {
    Cell* s = r.cell;
    if (dest->type == VT_INT && s->type == VT_INT && (dest->depth | s->depth) == 0 &&
        !dest->regex_cache && numeric_operator(op)) {
        arith_int(op, dest, dest->v.i, s->v.i);
        if (r.pending_op || s->slot == kFrameSlot) release(r);
        return;
    }
    binary_into(op, dest, r);
}

inline bool compare_result(uint16_t op, int c) {
    switch (op) {
        case T_LT: return c < 0;
        case T_LE: return c <= 0;
        case T_GT: return c > 0;
        case T_GE: return c >= 0;
        case T_EQ: return c == 0;
        default: return c != 0;
    }
}

inline int compare_cells(uint16_t op, const Cell* a, const Cell* b) {
    uint8_t ta = a->type, tb = b->type;
    if ((ta == VT_INT || ta == VT_INT_STRING) && (tb == VT_INT || tb == VT_INT_STRING) &&
        (ta == VT_INT || tb == VT_INT)) {
        int32_t x = ta == VT_INT ? a->v.i : cell_to_int(a);
        int32_t y = tb == VT_INT ? b->v.i : cell_to_int(b);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    if ((ta == VT_INT || ta == VT_FLOAT) && (tb == VT_INT || tb == VT_FLOAT)) {
        double x = ta == VT_INT ? a->v.i : a->v.d;
        double y = tb == VT_INT ? b->v.i : b->v.d;
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    return cell_compare(a, b, op == T_EQ || op == T_NE);
}

}  // namespace

// ---- operands -------------------------------------------------------------------

void ev_int(const Expr* e, Cell* dest, Val& out) {
    vs_push();
    put_int(dest, e->k.i);
    set_temp(out, dest);
}

void ev_float(const Expr* e, Cell* dest, Val& out) {
    vs_push();
    if (is_string_type(dest->type) && dest->v.s) str_unref(dest->v.s);
    dest->type = VT_FLOAT;
    dest->v.d = e->k.d;
    set_temp(out, dest);
}

void ev_char(const Expr* e, Cell* dest, Val& out) {
    vs_push();
    cell_set_char(dest, e->k.ch);
    set_temp(out, dest);
}

void ev_string(const Expr* e, Cell* dest, Val& out) {
    vs_push();
    cell_set_str(dest, e->k.str, VT_STRING);  // the constant's own static text
    set_temp(out, dest);
}

void ev_regex(const Expr* e, Cell* dest, Val& out) {
    vs_push();
    cell_set_regex(dest, e->k.index);
    set_temp(out, dest);
    if (g_pattern_flag && !g_match_operand) implicit_match(dest, out);
}

void ev_global(const Expr* e, Cell* dest, Val& out) {
    vs_push();
    Cell* c = e->k.cell;
    array_sync(c);  // an array variable reads as its first element
    out.cell = out.base = c;
    out.subscripts = 0;
    out.pending_op = 0;
    // The array operand of `in` is looked up, never matched against the record.
    if (g_pattern_flag && !g_match_operand && !g_lookup_only && (c->depth || c->type == VT_REGEX))
        implicit_match(dest, out);
}

void ev_global_nf(const Expr* e, Cell* dest, Val& out) {
    if (g_before_nf) g_before_nf();
    ev_global(e, dest, out);
}

void ev_local(const Expr* e, Cell*, Val& out) {
    vs_push();
    Cell* c = local_cell(e->k.loc.scope, e->k.loc.slot);
    array_sync(c);
    out.cell = out.base = c;
    out.subscripts = 0;
    out.pending_op = 0;
}

void ev_empty(const Expr*, Cell* dest, Val& out) {
    vs_push();
    temp_clear(dest);
    set_temp(out, dest);
}

void ev_error(const Expr* e, Cell*, Val&) {
    report_error(static_cast<unsigned>(e->k.i));
    __builtin_unreachable();
}

void ev_line(const Expr* e, Cell* dest, Val& out) {
    g_diag.current_line = e->line;
    g_diag.current_source = e->file;
    eval_node(e->a, dest, out);
}

void ev_field(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    Val v;
    eval_node(e->a, dest, v);
    int32_t n = cell_to_int(v.cell);
    release(v);
    if (n < 0) n = 0;
    Cell* f = field_cell(n);
    out.cell = out.base = f;
    out.subscripts = 0;
    out.pending_op = 0;
}

// `$` of a plain variable (NF included): the operand's node runs in line. A
// variable that is an array or a regular expression takes the general route
// (it may be matched against the record in a pattern).
namespace {
// The field whose number c holds (a negative number selects $0).
inline void field_by_value(Cell* c, Val& out) {
    int32_t n = c->type == VT_INT ? c->v.i : cell_to_int(c);
    if (n < 0) n = 0;
    Cell* f = field_cell(n);
    out.cell = out.base = f;
    out.subscripts = 0;
    out.pending_op = 0;
}

inline void field_of_var(const Expr* e, Cell* dest, Val& out, Cell* c) {
    if (!c->owner || c->depth || c->type == VT_REGEX) {
        ev_field(e, dest, out);
        return;
    }
    vs_push();
    field_by_value(c, out);
}
}  // namespace

void ev_field_global(const Expr* e, Cell* dest, Val& out) { field_of_var(e, dest, out, e->a->k.cell); }

void ev_field_nf(const Expr* e, Cell* dest, Val& out) {
    if (g_before_nf) g_before_nf();
    field_of_var(e, dest, out, e->a->k.cell);
}

void ev_field_local(const Expr* e, Cell* dest, Val& out) {
    vs_room(1);  // the local's push, tested before it is looked up
    Cell* c = local_cell(e->a->k.loc.scope, e->a->k.loc.slot);
    // The general route pushes the result itself.
    if (!c->owner) return ev_field(e, dest, out);
    vs_push_in_room();  // the result
    field_by_value(c, out);
}

// The same steps with the constant's node and its conversion done in line.
void ev_field_int(const Expr* e, Cell* dest, Val& out) {
    int32_t n = e->a->k.i;
    vs_push();
    put_int(dest, n);
    Val v;
    set_temp(v, dest);
    release(v);
    if (n < 0) n = 0;
    Cell* f = field_cell(n);
    out.cell = out.base = f;
    out.subscripts = 0;
    out.pending_op = 0;
}

void ev_matchpart(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    Val v;
    eval_node(e->a, dest, v);
    unsigned selector = match_selector(v.cell);
    release(v);
    Cell* c = match_part_cell(selector);
    out.cell = out.base = c;
    out.subscripts = 0;
    out.pending_op = 0;
}

void ev_list(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    uint16_t last = static_cast<uint16_t>(e->n - 1);
    for (uint16_t i = 0; i < last; ++i) {
        Expr* x = e->items[i];
        eval_node(x, dest, out);
        if (run_control_set()) return;  // nothing of the list after a control code
        release(out);
        operand_taken();
    }
    Expr* x = e->items[last];
    eval_node(x, dest, out);
}

// ---- unary and postfix ------------------------------------------------------------

namespace {

struct UnaryCtx {
    uint16_t op;
};

void unary_each(Cell* c, void* ctx) {
    uint16_t op = static_cast<UnaryCtx*>(ctx)->op;
    if (op == T_COMPL)
        complement(c);
    else
        unary_minus(c, op == T_MINUS);
}

// Applies a unary operator on a temporary: the operand itself when it is
// one, else a copy (of every element for an array used whole).
void unary_apply(uint16_t op, Val& v, Cell* dest, Val& out) {
    if (whole_array(v)) {
        if (v.cell != dest) {
            array_copy(dest, v.cell, nullptr);
            release(v);
        }
        UnaryCtx ctx{op};
        array_walk(dest, unary_each, &ctx);
    } else {
        if (v.cell != dest) {
            copy_scalar(dest, v.cell);
            release(v);
        }
        if (op == T_COMPL)
            complement(dest);
        else
            unary_minus(dest, op == T_MINUS);
    }
    set_temp(out, dest);
}

}  // namespace

void ev_unary(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    Val v;
    eval_node(e->a, dest, v);
    Cell* c = v.cell;
    if (c->depth == 0 && (c->type == VT_INT || c->type == VT_FLOAT)) {
        if (c != dest) {
            copy_scalar(dest, c);
            release(v);
        }
        if (e->op == T_MINUS) {
            if (dest->type == VT_INT)
                dest->v.i = static_cast<int32_t>(0u - static_cast<uint32_t>(dest->v.i));
            else
                dest->v.d = -dest->v.d;
        }
        set_temp(out, dest);
        return;
    }
    unary_apply(e->op, v, dest, out);
}

void ev_compl(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    Val v;
    eval_node(e->a, dest, v);
    unary_apply(T_COMPL, v, dest, out);
}

void ev_not(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    Val v;
    eval_node(e->a, dest, v);
    bool t = cell_truth(v.cell);
    release(v);
    put_int(dest, t ? 0 : 1);
    set_temp(out, dest);
}

void ev_preinc(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    eval_node(e->a, dest, out);
    Cell* c = out.cell;
    if (!c->owner) report_error(E_INCR_NEEDS_VARIABLE);
    if (whole_array(out))
        increment_all(c, e->op);
    else
        increment(c, e->op);
    after_store(c);
}

void ev_postinc(const Expr* e, Cell* dest, Val& out) {
    eval_node(e->a, dest, out);
    out.pending_op = e->op;
}

void apply_postfix(Val& v) {
    uint16_t op = v.pending_op;
    v.pending_op = 0;
    if (whole_array(v))
        increment_all(v.cell, op);
    else
        increment(v.cell, op);
}

// ---- subscripts ---------------------------------------------------------------------

namespace {
// The element of base under the one key `key` evaluates to: found, or created
// unless only a lookup is asked for; null when base is not a named array.
__attribute__((always_inline)) inline Cell* element_for_key(const Expr* key, Cell* base) {
    Temp kt;
    Val kv;
    eval_node(key, &kt, kv);
    Cell* elem = nullptr;
    if (is_named(base)) {
        const Cell* k = kv.cell;
        elem = g_lookup_only ? array_lookup(base, &k, 1) : array_element(base, &k, 1);
    }
    release(kv);
    return elem;
}
}  // namespace

void ev_subscript(const Expr* e, Cell* dest, Val& out) {
    Val b;
    // The base of a subscript is the array being indexed: in a pattern it is
    // never matched against the record (only an array used whole is), and
    // the element is matched below when it holds a regular expression.
    {
        OperandFlag operand(true);
        take_node(e->a, dest, b);
    }
    // Only an element Cell can be freed by a deletion the key's evaluation
    // makes; a variable, local or field Cell (var_flag) never is one.
    Hold hold(b.cell && !b.cell->var_flag ? b.cell : nullptr);
    Cell* base = b.cell;
    uint16_t n = e->n;
    Cell* elem = nullptr;
    if (n == 1) {
        elem = element_for_key(e->items[0], base);
    } else {
        std::vector<Temp> kt(n);
        std::vector<Val> kv(n);
        std::vector<const Cell*> keys(n);
        std::vector<std::unique_ptr<Hold>> holds;
        for (uint16_t i = 0; i < n; ++i) {
            eval_node(e->items[i], &kt[i], kv[i]);
            keys[i] = kv[i].cell;
            if (kv[i].cell->depth) holds.push_back(std::make_unique<Hold>(kv[i].cell));
        }
        if (is_named(base))
            elem = g_lookup_only ? array_lookup(base, keys.data(), n)
                                 : array_element(base, keys.data(), n);
        for (uint16_t i = 0; i < n; ++i) release(kv[i]);
    }
    operands_replaced(n);  // the keys
    out.cell = elem ? elem : &g_absent;
    out.base = b.base;
    out.subscripts = static_cast<uint8_t>(n);
    out.pending_op = 0;
    if (elem && elem->type == VT_REGEX && g_pattern_flag && !g_match_operand && !g_lookup_only)
        implicit_match(dest, out);
}

namespace {
// ev_subscript_global1 for a key that is not a plain variable.
__attribute__((noinline)) void subscript_global1_keyed(const Expr* e, Cell* base, Val& out) {
    vs_room(1);  // the base's push and take
    Cell* elem = element_for_key(e->items[0], base);
    operands_replaced(1);  // the key
    out.cell = elem ? elem : &g_absent;
    out.base = base;
    out.subscripts = 1;
    out.pending_op = 0;
}
}  // namespace

// One subscript of a global variable (the decoder's choice for `a[k]`): the
// same steps as ev_subscript without evaluating the base as a node. In a
// pattern the general path runs, since there the base itself may match.
void ev_subscript_global1(const Expr* e, Cell* dest, Val& out) {
    if (g_pattern_flag) return ev_subscript(e, dest, out);
    Cell* base = e->a->k.cell;
    const Expr* k = e->items[0];
    if (k->kind != XK::GLOBAL) return subscript_global1_keyed(e, base, out);
    // A variable key outside a pattern: all ev_global does is its push and
    // hand over the Cell, with nothing to release afterwards. The base's push
    // and take test no more than the key's push, which the element replaces.
    vs_push();
    Cell* elem = nullptr;
    if (is_named(base)) {
        const Cell* const* key = &k->k.cell;  // the node's own slot: no copy in this frame
        elem = g_lookup_only ? array_lookup(base, key, 1) : array_element(base, key, 1);
    }
    out.cell = elem ? elem : &g_absent;
    out.base = base;
    out.subscripts = 1;
    out.pending_op = 0;
}

// ---- the binary levels ------------------------------------------------------------

void ev_arith2(const Expr* e, Cell* dest, Val& out) {
    Val l;
    eval_node(e->a, dest, l);
    if (run_control_set()) {
        out = l;
        return;
    }
    own_left(l, dest);
    Temp rt;
    Val r;
    eval_node(e->b, &rt, r);
    arith_step(e->op, dest, r);
    operand_taken();
    set_temp(out, dest);
}

void ev_arith_chain(const Expr* e, Cell* dest, Val& out) {
    Val l;
    eval_node(e->items[0], dest, l);
    Temp rt;
    for (uint16_t i = 1; i < e->n; ++i) {
        if (run_control_set()) {
            out = l;
            return;
        }
        own_left(l, dest);
        Val r;
        eval_node(e->items[i], &rt, r);
        arith_step(e->ops[i], dest, r);
        operand_taken();
        set_temp(l, dest);
    }
    out = l;
}

void ev_compare2(const Expr* e, Cell* dest, Val& out) {
    Val l;
    eval_node(e->a, dest, l);
    if (run_control_set()) {
        out = l;
        return;
    }
    Hold hold(l.cell);
    Temp rt;
    Val r;
    eval_node(e->b, &rt, r);
    bool res = compare_result(e->op, compare_cells(e->op, l.cell, r.cell));
    release(r);
    release(l);
    operand_taken();
    put_int(dest, res);
    set_temp(out, dest);
}

void ev_compare_chain(const Expr* e, Cell* dest, Val& out) {
    Val l;
    eval_node(e->items[0], dest, l);
    for (uint16_t i = 1; i < e->n; ++i) {
        if (run_control_set()) break;
        uint16_t op = e->ops[i];
        Hold hold(l.cell);
        Temp rt;
        Val r;
        eval_node(e->items[i], &rt, r);
        bool res = compare_result(op, compare_cells(op, l.cell, r.cell));
        release(r);
        release(l);
        operand_taken();
        put_int(dest, res);
        set_temp(l, dest);
    }
    out = l;
}

void ev_match_chain(const Expr* e, Cell* dest, Val& out) {
    Val l;
    eval_node(e->items[0], dest, l);
    for (uint16_t i = 1; i < e->n; ++i) {
        if (run_control_set()) break;
        uint16_t op = e->ops[i];
        operand_taken();  // the text is taken off before the pattern is evaluated
        Hold hold(l.cell);
        Temp rt;
        Val r;
        {
            OperandFlag operand(true);
            take_node(e->items[i], &rt, r);
        }
        bool res = match_values(l.cell, r.cell, whole_array(r));
        if (op == T_NOT_MATCH) res = !res;
        release(r);
        release(l);
        vs_push();  // the match's result
        put_int(dest, res);
        set_temp(l, dest);
    }
    out = l;
}

void ev_in_chain(const Expr* e, Cell* dest, Val& out) {
    Val key;
    eval_node(e->items[0], dest, key);
    for (uint16_t i = 1; i < e->n; ++i) {
        if (run_control_set()) break;
        Hold hold(key.cell);
        Temp at;
        Val arr;
        {
            LookupFlag lookup(true);
            eval_node(e->items[i], &at, arr);
        }
        bool found = arr.cell != &g_absent && arr.cell->depth > arr.subscripts &&
                     array_in(arr.cell, arr.subscripts, key.cell);
        release(arr);
        release(key);
        operand_taken();
        put_int(dest, found);
        set_temp(key, dest);
    }
    out = key;
}

namespace {

// && (and = true) and the logical or: the chain ends at the first operand
// that decides it; the result is the integer 1 or 0.
inline void logical(const Expr* e, Cell* dest, Val& out, bool is_and) {
    Val v;
    eval_node(e->items[0], dest, v);
    for (uint16_t i = 1; i < e->n; ++i) {
        if (run_control_set()) {
            out = v;
            return;
        }
        bool t = cell_truth(v.cell);
        release(v);
        if (t != is_and) {
            operands_replaced(1);
            put_int(dest, t ? 1 : 0);
            set_temp(out, dest);
            return;
        }
        operand_taken();
        eval_node(e->items[i], dest, v);
        bool t2 = cell_truth(v.cell);
        release(v);
        operands_replaced(1);
        put_int(dest, t2 ? 1 : 0);
        set_temp(v, dest);
    }
    out = v;
}

}  // namespace

void ev_and(const Expr* e, Cell* dest, Val& out) { logical(e, dest, out, true); }
void ev_or(const Expr* e, Cell* dest, Val& out) { logical(e, dest, out, false); }

void ev_cond(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    Val c;
    eval_node(e->a, dest, c);
    if (run_control_set()) {
        out = c;
        return;
    }
    bool t = cell_truth(c.cell);
    release(c);
    operand_taken();
    const Expr* branch = t ? e->b : e->c;
    eval_node(branch, dest, out);
}

void ev_assign(const Expr* e, Cell* dest, Val& out) {
    Val l;
    eval_node(e->a, dest, l);
    if (run_control_set()) {
        out = l;
        return;
    }
    {
        Hold hold(l.cell);
        Temp rt;
        Val r;
        eval_node(e->b, &rt, r);
        Cell* lc = l.cell;
        Cell* rc = r.cell;
        uint16_t op = e->op;
        if (lc->owner && (lc->depth == 0 || l.subscripts) && (rc->depth == 0 || r.subscripts) &&
            lc != rc && !(l.base && l.base->regex_cache)) {
            // A scalar stored into a variable, element or field.
            cell_assign_op(op, lc, rc);
            release(r);
            after_store(lc);
        } else {
            assign_values(op, l, r, false);
        }
    }
    operand_taken();  // the right side
    out = l;
}

}  // namespace orvik::ev
