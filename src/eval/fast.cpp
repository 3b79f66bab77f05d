// Specialised forms of the hottest nodes: binary arithmetic, comparisons and
// assignment whose operands are constants or plain variables read those
// directly instead of through a node call and a temporary, and the operator
// is fixed at compile time. They keep the general nodes' semantics (stack
// count, copies, errors) and hand every unusual case (arrays, pattern
// matching of variables) to the general routine.
#include "compiler/tokens.h"
#include "eval/eval.h"
#include "eval/fns.h"
#include "eval/loop.h"
#include "eval/ops.h"
#include "eval/scopes.h"
#include "values/array.h"
#include "values/number.h"
#include "values/reference.h"

namespace orvik::ev {

#define ORVIK_INLINE inline __attribute__((always_inline))

namespace {

// Kinds that name a global and so may be matched against the record.
constexpr bool global_kind(int k) { return k == KV || k == KN; }

template <int K>
ORVIK_INLINE Cell* direct(const Expr* x) {
    if constexpr (K == KC)
        return x->kcell;
    else if constexpr (K == KV)
        return x->k.cell;
    else if constexpr (K == KN) {
        if (g_before_nf) g_before_nf();
        return x->k.cell;
    }
    else
        return local_cell(x->k.loc.scope, x->k.loc.slot);
}

// The Cell of a constant, global or local operand read without any call: null
// for a local outside the running activation's scope 0 (the general steps
// then find it, or report it).
template <int K>
ORVIK_INLINE const Cell* direct_fast(const Expr* x) {
    static_assert(K == KC || K == KV || K == KL);
    if constexpr (K == KC)
        return x->kcell;
    else if constexpr (K == KV)
        return x->k.cell;
    else
        return x->k.loc.scope == 0 && x->k.loc.slot < g_frame_n ? g_frame_slots[x->k.loc.slot] : nullptr;
}

// The operands read by a comparison, which unlike the other forms does not
// hand arrays to the general routine: an array variable shows its first
// element's value (array_sync) before it is read.
template <int K>
ORVIK_INLINE const Cell* direct_value(const Expr* x) {
    Cell* c = direct<K>(x);
    if constexpr (K != KC) array_sync(c);
    return c;
}

// An integer that can be read as it is: in a Cell that is not an array variable.
ORVIK_INLINE bool plain_int(const Cell* c) { return type_and_depth(c) == VT_INT; }

inline bool is_num(uint8_t t) { return t == VT_INT || t == VT_FLOAT; }

// A temporary that takes a number by a plain store (no text, array or cache to drop).
ORVIK_INLINE bool plain_temp(const Cell* c) {
    return !is_string_type(c->type) && !c->depth && !c->regex_cache;
}

ORVIK_INLINE void copy_fast(Cell* dst, const Cell* src) {
    if (!is_string_type(src->type) && !is_string_type(dst->type)) {
        dst->type = src->type;
        dst->v = src->v;
        return;
    }
    copy_scalar(dst, src);
}

template <int OP>
ORVIK_INLINE void int_op(Cell* t, int32_t b) {
    uint32_t ua = static_cast<uint32_t>(t->v.i), ub = static_cast<uint32_t>(b);
    if constexpr (OP == T_MUL)
        t->v.i = static_cast<int32_t>(ua * ub);
    else if constexpr (OP == T_PLUS)
        t->v.i = static_cast<int32_t>(ua + ub);
    else if constexpr (OP == T_MINUS)
        t->v.i = static_cast<int32_t>(ua - ub);
    else if constexpr (OP == T_BAND)
        t->v.i &= b;
    else if constexpr (OP == T_BXOR)
        t->v.i ^= b;
    else if constexpr (OP == T_BOR)
        t->v.i |= b;
    else if constexpr (OP == T_DIV || OP == T_MOD) {
        if (b == 0 || b == -1) {
            arith_int(OP, t, t->v.i, b);  // division by zero and the one overflow
        } else if constexpr (OP == T_DIV) {
            t->v.i /= b;
        } else {
            t->v.i %= b;
        }
    } else {
        arith_int(OP, t, t->v.i, b);
    }
}

template <int OP>
ORVIK_INLINE void float_op(Cell* t, double a, double b) {
    double r;
    if constexpr (OP == T_MUL)
        r = a * b;
    else if constexpr (OP == T_DIV)
        r = a / b;
    else if constexpr (OP == T_PLUS)
        r = a + b;
    else if constexpr (OP == T_MINUS)
        r = a - b;
    else {
        arith_float(OP, t, a, b);
        return;
    }
    t->type = VT_FLOAT;
    t->v.d = r;
}

// The number a numeric text (a field, say) stands for in arithmetic, read
// without changing the Cell: true for a number or a text of a plain form, with
// `is_int` telling whether the arithmetic takes it as an integer.
inline bool operand_number(const Cell* c, bool& is_int, int32_t& i, double& d) {
    switch (c->type) {
        case VT_INT: is_int = true; i = c->v.i; return true;
        case VT_FLOAT: is_int = false; d = c->v.d; return true;
        case VT_INT_STRING: {
            PlainNumber p = read_plain(c->text());
            if (p.kind != 10 || !p.fits) return false;
            is_int = true;
            i = p.i;
            return true;
        }
        case VT_FLOAT_STRING: {
            PlainNumber p = read_plain(c->text());
            if (!p.kind) return false;
            is_int = false;
            d = p.d;
            return true;
        }
        default: return false;
    }
}

// Arithmetic where one side is a numeric text: the text is read in place of
// the private numeric copy the general rule makes, with the same result.
template <int OP>
__attribute__((noinline)) void text_arith(Cell* t, const Cell* s) {
    bool ti, si;
    int32_t a = 0, b = 0;
    double x = 0, y = 0;
    if (!operand_number(t, ti, a, x) || !operand_number(s, si, b, y)) {
        cell_assign_op(OP, t, s);
        return;
    }
    if (ti && si)
        arith_int(OP, t, a, b);
    else
        arith_float(OP, t, ti ? double(a) : x, si ? double(b) : y);
}

// dest op= s, for a scalar source.
template <int OP>
ORVIK_INLINE void apply_op(Cell* t, const Cell* s) {
    if constexpr (OP != T_CONCAT) {
        uint8_t tt = t->type, st = s->type;
        if (tt == VT_INT && st == VT_INT) {
            int_op<OP>(t, s->v.i);
            return;
        }
        if (is_num(tt) && is_num(st)) {
            float_op<OP>(t, tt == VT_INT ? double(t->v.i) : t->v.d,
                         st == VT_INT ? double(s->v.i) : s->v.d);
            return;
        }
        if constexpr (OP >= T_MUL && OP <= T_MINUS) {
            if (!t->regex_cache && (tt == VT_INT_STRING || tt == VT_FLOAT_STRING || is_num(tt)) &&
                (st == VT_INT_STRING || st == VT_FLOAT_STRING || is_num(st))) {
                text_arith<OP>(t, s);
                return;
            }
        }
    }
    cell_assign_op(OP, t, s);
}

// The rest of a binary operation whose left value is already in dest, by
// the general rules (arrays, or a right operand that is a node).
template <int OP>
ORVIK_INLINE void bin_rest_body(const Expr* e, Cell* dest, Val& out) {
    Temp rt;
    Val r;
    eval_node(e->b, &rt, r);
    Cell* rc = r.cell;
    if (dest->depth || dest->regex_cache || (rc->depth && r.subscripts == 0)) {
        binary_into(OP, dest, r);
    } else {
        apply_op<OP>(dest, rc);
        if (rc != &rt) release(r);  // the temporary empties itself as it goes
    }
    operand_taken();
    set_temp(out, dest);
}

template <int OP>
__attribute__((noinline)) void bin_rest(const Expr* e, Cell* dest, Val& out) {
    bin_rest_body<OP>(e, dest, out);
}

template <int OP, int LK, int RK>
void ev_bin_steps(const Expr* e, Cell* dest, Val& out) {
    if constexpr (global_kind(LK) || global_kind(RK)) {
        if (g_pattern_flag) return ev_arith2(e, dest, out);
    }
    if constexpr (LK == KG) {
        Val l;
        eval_node(e->a, dest, l);
        if (run_control_set()) {
            out = l;
            return;
        }
        if (l.cell != dest) take_into_temp(l, dest);
    } else {
        Cell* lc = direct<LK>(e->a);
        if (lc->depth) return ev_arith2(e, dest, out);
        // the operand's push and, for a variable, its copy into the temporary
        vs_push_after(LK == KC ? 1 : 2);
        copy_fast(dest, lc);
    }
    // A variable's copy made room for the right operand's push already.
    constexpr bool right_room = LK == KV || LK == KL || LK == KN;
    if constexpr (RK == KG) {
        if constexpr (LK == KG)
            bin_rest_body<OP>(e, dest, out);
        else
            return bin_rest<OP>(e, dest, out);
    } else {
        Cell* rc = direct<RK>(e->b);
        if (dest->depth || dest->regex_cache || rc->depth) return bin_rest<OP>(e, dest, out);
        if constexpr (!right_room) vs_room(1);  // the right operand's push and take
        apply_op<OP>(dest, rc);
        set_temp(out, dest);
    }
}

// Operands and an operator the in-line steps below serve.
template <int OP, int LK, int RK>
constexpr bool bin_in_line() {
    return (LK == KC || LK == KV || LK == KL) && (RK == KC || RK == KV || RK == KL) && OP >= T_MUL &&
           OP <= T_MINUS;
}

template <int OP, int LK, int RK>
__attribute__((noinline)) void ev_bin_general(const Expr* e, Cell* dest, Val& out) {
    ev_bin_steps<OP, LK, RK>(e, dest, out);
}

// Two numbers read directly into a plain temporary: the steps of
// ev_bin_steps without the copy into the temporary and with the same stack
// checks; anything else (a pattern, arrays, texts, a temporary holding a
// text, a local outside scope 0, a division by 0 or -1) takes those steps.
template <int OP, int LK, int RK>
void ev_bin(const Expr* e, Cell* dest, Val& out) {
    if constexpr (!bin_in_line<OP, LK, RK>()) {
        ev_bin_steps<OP, LK, RK>(e, dest, out);
    } else {
        if constexpr (global_kind(LK) || global_kind(RK)) {
            if (g_pattern_flag) [[unlikely]] return ev_bin_general<OP, LK, RK>(e, dest, out);
        }
        const Cell* lc = direct_fast<LK>(e->a);
        const Cell* rc = direct_fast<RK>(e->b);
        if ((LK == KL && !lc) || (RK == KL && !rc)) [[unlikely]] return ev_bin_general<OP, LK, RK>(e, dest, out);
        uint8_t lt = lc->type, rt = rc->type;
        if (lc->depth || rc->depth || !plain_temp(dest)) [[unlikely]] return ev_bin_general<OP, LK, RK>(e, dest, out);
        if (lt == VT_INT && rt == VT_INT) [[likely]] {
            if constexpr (OP == T_DIV || OP == T_MOD) {
                if (rc->v.i == 0 || rc->v.i == -1) [[unlikely]] return ev_bin_general<OP, LK, RK>(e, dest, out);
            }
            vs_push_after(LK == KC ? 1 : 2);
            if constexpr (LK == KC) vs_room(1);  // the right operand's push and take
            dest->type = VT_INT;
            dest->v.i = lc->v.i;
            int_op<OP>(dest, rc->v.i);
        } else if (OP != T_MOD && is_num(lt) && is_num(rt) && rc != dest) {
            // The right operand is read before dest is written: it must be another Cell.
            vs_push_after(LK == KC ? 1 : 2);
            if constexpr (LK == KC) vs_room(1);  // the right operand's push and take
            double a = lt == VT_INT ? double(lc->v.i) : lc->v.d;
            double b = rt == VT_INT ? double(rc->v.i) : rc->v.d;
            float_op<OP>(dest, a, b);
        } else {
            return ev_bin_general<OP, LK, RK>(e, dest, out);
        }
        set_temp(out, dest);
    }
}

template <int OP>
ORVIK_INLINE bool compare_op(int c) {
    if constexpr (OP == T_LT) return c < 0;
    if constexpr (OP == T_LE) return c <= 0;
    if constexpr (OP == T_GT) return c > 0;
    if constexpr (OP == T_GE) return c >= 0;
    if constexpr (OP == T_EQ) return c == 0;
    return c != 0;
}

template <int OP>
ORVIK_INLINE bool compare_fast(const Cell* a, const Cell* b) {
    uint8_t ta = a->type, tb = b->type;
    if (ta == VT_INT && tb == VT_INT) {
        int32_t x = a->v.i, y = b->v.i;
        return compare_op<OP>(x == y ? 0 : (x < y ? -1 : 1));
    }
    if (is_num(ta) && is_num(tb)) {
        double x = ta == VT_INT ? a->v.i : a->v.d;
        double y = tb == VT_INT ? b->v.i : b->v.d;
        return compare_op<OP>(x == y ? 0 : (x < y ? -1 : 1));
    }
    if ((ta == VT_INT && tb == VT_INT_STRING) || (ta == VT_INT_STRING && tb == VT_INT)) {
        int32_t x = cell_to_int(a), y = cell_to_int(b);
        return compare_op<OP>(x == y ? 0 : (x < y ? -1 : 1));
    }
    return compare_op<OP>(cell_compare(a, b, OP == T_EQ || OP == T_NE));
}

inline void put_int(Cell* c, int32_t v) {
    if (is_string_type(c->type) && c->v.s) str_unref(c->v.s);
    c->type = VT_INT;
    c->v.i = v;
}

template <int OP, int LK, int RK>
void ev_cmp(const Expr* e, Cell* dest, Val& out) {
    if constexpr (global_kind(LK) || global_kind(RK)) {
        if (g_pattern_flag) return ev_compare2(e, dest, out);
    }
    Val l;
    Cell* lc;
    if constexpr (LK == KG) {
        eval_node(e->a, dest, l);
        if (run_control_set()) {
            out = l;
            return;
        }
        lc = l.cell;
    } else {
        lc = const_cast<Cell*>(direct_value<LK>(e->a));
        vs_push();  // the left operand's push, which the result replaces
    }
    bool res;
    if constexpr (RK == KG) {
        Hold hold(LK == KG ? lc : nullptr);
        Temp rt;
        Val r;
        eval_node(e->b, &rt, r);
        res = compare_fast<OP>(lc, r.cell);
        release(r);
        operand_taken();
    } else {
        vs_room(1);  // the right operand's push and take
        res = compare_fast<OP>(lc, direct_value<RK>(e->b));
    }
    if constexpr (LK == KG) release(l);
    put_int(dest, res);
    set_temp(out, dest);
}

// The store of a scalar into a variable under an operator fixed at compile
// time (-1: the node's own operator, read at run time).
template <int OP>
ORVIK_INLINE void store_op(uint16_t op, Cell* lc, const Cell* rc) {
    if constexpr (OP == 0)
        copy_fast(lc, rc);
    else if constexpr (OP > 0)
        apply_op<OP>(lc, rc);
    else
        cell_assign_op(op, lc, rc);
}

// The store of ev_set once the checks have passed: the right side, the
// operator and the special-variable hook, after the caller pushed the result.
// after_store with its test in line: only permanent Cells have effects.
ORVIK_INLINE void store_hook(Cell* c) {
    if (c->slot == kPermanentSlot) [[unlikely]] after_store(c);
}

template <int OP, int LK, int RK>
ORVIK_INLINE void set_body(const Expr* e, Cell* lc) {
    uint16_t op = e->op;
    if constexpr (RK == KG) {
        Temp rt;
        Val r;
        eval_node(e->b, &rt, r);
        if (r.cell == &rt && is_num(rt.type) && !rt.array && !rt.regex_cache && !rt.depth && !lc->depth) {
            // A number computed into the temporary: stored with nothing to release.
            store_op<OP>(op, lc, &rt);
            store_hook(lc);
        } else if (lc->depth || (r.cell->depth && r.subscripts == 0)) {
            Val l{lc, lc, 0, 0};
            assign_values(op, l, r, false);
        } else {
            store_op<OP>(op, lc, r.cell);
            release(r);
            store_hook(lc);
        }
        operand_taken();
    } else {
        Cell* rc = direct<RK>(e->b);
        vs_room(1);  // the right operand's push and take
        if (rc->depth) {
            Val l{lc, lc, 0, 0};
            Val r{rc, rc, 0, 0};
            assign_values(op, l, r, false);
        } else {
            store_op<OP>(op, lc, rc);
            store_hook(lc);
        }
    }
}

template <int OP, int LK, int RK>
void ev_set(const Expr* e, Cell* dest, Val& out) {
    if constexpr (global_kind(LK) || global_kind(RK)) {
        if (g_pattern_flag) return ev_assign(e, dest, out);
    }
    Cell* lc = direct<LK>(e->a);
    if (lc->depth || lc->regex_cache) return ev_assign(e, dest, out);
    vs_push();  // the result: the variable
    set_body<OP, LK, RK>(e, lc);
    out.cell = out.base = lc;
    out.subscripts = 0;
    out.pending_op = 0;
}

// The same store to a global variable as a statement: the value it leaves
// is released and taken off at once, without a Val handed back through a call.
// Cases that ev_set gives to the general routine run as ex_store does.
template <int OP, int RK>
void ex_set(const Stmt* s) {
    const Expr* e = s->a;
    if (g_pattern_flag) return ex_store(s);
    Cell* lc = e->a->k.cell;
    if (lc->depth || lc->regex_cache) return ex_store(s);
    StackSlot result;  // the variable as the store's value
    set_body<OP, KV, RK>(e, lc);
    Val v{lc, lc, 0, 0};
    release(v);
}

template <int OP, int LK, int RK>
ORVIK_INLINE bool cmp_test_body(const Expr* e) {
    if constexpr (global_kind(LK) || global_kind(RK)) {
        if (g_pattern_flag) {
            Temp t;
            Val v;
            take_node(e, &t, v);
            bool r = v.cell->type == VT_INT ? v.cell->v.i != 0 : cell_truth(v.cell);
            release(v);
            return r;
        }
    }
    vs_room(2);  // both operands' pushes and takes
    return compare_fast<OP>(direct_value<LK>(e->a), direct_value<RK>(e->b));
}

template <int OP, int LK, int RK>
__attribute__((noinline)) bool cmp_test(const Expr* e) {
    return cmp_test_body<OP, LK, RK>(e);
}

// The steps of if_cmp for any operands.
template <int OP, int LK, int RK>
__attribute__((noinline)) void if_cmp_general(const Stmt* s) {
    if (cmp_test_body<OP, LK, RK>(s->a)) {
        if (s->body) exec(s->body);
    } else if (s->other) {
        exec(s->other);
    }
}

// The same steps for operands that are not both integers.
template <int OP>
__attribute__((noinline)) void if_cmp_rest(const Stmt* s, const Cell* a, const Cell* b) {
    array_sync(const_cast<Cell*>(a));
    array_sync(const_cast<Cell*>(b));
    if (compare_fast<OP>(a, b)) {
        if (s->body) exec(s->body);
    } else if (s->other) {
        exec(s->other);
    }
}

// `if` whose condition is such a comparison, tested in line; a trace that
// wants the condition's value takes the general statement. Two integers are
// compared here and the branch taken is run as the routine's last step, so
// that the usual case needs no frame of its own.
template <int OP, int LK, int RK>
void if_cmp(const Stmt* s) {
    if (trace_maybe()) [[unlikely]] return ex_if(s);
    if constexpr (LK == KN || RK == KN) {
        return if_cmp_general<OP, LK, RK>(s);
    } else {
        if constexpr (global_kind(LK) || global_kind(RK)) {
            if (g_pattern_flag) [[unlikely]] return if_cmp_general<OP, LK, RK>(s);
        }
        const Expr* e = s->a;
        const Cell* a = direct_fast<LK>(e->a);
        const Cell* b = direct_fast<RK>(e->b);
        if ((LK == KL && !a) || (RK == KL && !b)) [[unlikely]] return if_cmp_general<OP, LK, RK>(s);
        vs_room(2);  // both operands' pushes and takes
        if (!plain_int(a) || !plain_int(b)) [[unlikely]] return if_cmp_rest<OP>(s, a, b);
        int32_t x = a->v.i, y = b->v.i;
        const Stmt* next = compare_op<OP>(x == y ? 0 : (x < y ? -1 : 1)) ? s->body : s->other;
        if (next) exec(next);
    }
}

// Three-part `for` whose condition compares constants, globals or locals:
// the same steps as ex_for3, two integers compared in line each turn and
// any other case through the direct test's own routine.
template <int OP, int LK, int RK>
void for3_cmp(const Stmt* s) {
    for3_loop(s, [](const Expr* e) __attribute__((always_inline)) {
        if constexpr (global_kind(LK) || global_kind(RK)) {
            if (g_pattern_flag) [[unlikely]] return cmp_test<OP, LK, RK>(e);
        }
        const Cell* a = direct_fast<LK>(e->a);
        const Cell* b = direct_fast<RK>(e->b);
        if ((LK == KL && !a) || (RK == KL && !b) || !plain_int(a) || !plain_int(b)) [[unlikely]]
            return cmp_test<OP, LK, RK>(e);  // the general steps, out of line
        vs_room(2);  // both operands' pushes and takes
        const int32_t x = a->v.i, y = b->v.i;
        return compare_op<OP>(x == y ? 0 : (x < y ? -1 : 1));
    });
}

template <int OP, int LK>
ExecFn pick_for3_r(int rk) {
    switch (rk) {
        case KC: return for3_cmp<OP, LK, KC>;
        case KV: return for3_cmp<OP, LK, KV>;
        case KL: return for3_cmp<OP, LK, KL>;
        default: return nullptr;  // NF and the like: the general loop
    }
}

template <int OP>
ExecFn pick_for3_l(int lk, int rk) {
    switch (lk) {
        case KV: return pick_for3_r<OP, KV>(rk);
        case KL: return pick_for3_r<OP, KL>(rk);
        default: return nullptr;
    }
}

template <int OP, int LK>
ExecFn pick_if_r(int rk) {
    switch (rk) {
        case KC: return if_cmp<OP, LK, KC>;
        case KV: return if_cmp<OP, LK, KV>;
        case KL: return if_cmp<OP, LK, KL>;
        case KN: return if_cmp<OP, LK, KN>;
        default: return nullptr;
    }
}

template <int OP>
ExecFn pick_if_l(int lk, int rk) {
    switch (lk) {
        case KV: return pick_if_r<OP, KV>(rk);
        case KL: return pick_if_r<OP, KL>(rk);
        case KN: return pick_if_r<OP, KN>(rk);
        default: return nullptr;
    }
}

template <int OP, int LK>
bool (*pick_test_r(int rk))(const Expr*) {
    switch (rk) {
        case KC: return cmp_test<OP, LK, KC>;
        case KV: return cmp_test<OP, LK, KV>;
        case KL: return cmp_test<OP, LK, KL>;
        case KN: return cmp_test<OP, LK, KN>;
        default: return nullptr;
    }
}

template <int OP>
bool (*pick_test_l(int lk, int rk))(const Expr*) {
    switch (lk) {
        case KV: return pick_test_r<OP, KV>(rk);
        case KL: return pick_test_r<OP, KL>(rk);
        case KN: return pick_test_r<OP, KN>(rk);
        default: return nullptr;
    }
}

// ---- picking a specialisation -------------------------------------------------------

template <int OP, int LK>
EvalFn pick_bin_r(int rk) {
    switch (rk) {
        case KC: return ev_bin<OP, LK, KC>;
        case KV: return ev_bin<OP, LK, KV>;
        case KL: return ev_bin<OP, LK, KL>;
        case KN: return ev_bin<OP, LK, KN>;
        default: return ev_bin<OP, LK, KG>;
    }
}

template <int OP>
EvalFn pick_bin(int lk, int rk) {
    switch (lk) {
        case KC: return pick_bin_r<OP, KC>(rk);
        case KV: return pick_bin_r<OP, KV>(rk);
        case KL: return pick_bin_r<OP, KL>(rk);
        case KN: return pick_bin_r<OP, KN>(rk);
        default: return pick_bin_r<OP, KG>(rk);
    }
}

EvalFn pick_arith(int op, int lk, int rk) {
    switch (op) {
        case T_MUL: return pick_bin<T_MUL>(lk, rk);
        case T_DIV: return pick_bin<T_DIV>(lk, rk);
        case T_MOD: return pick_bin<T_MOD>(lk, rk);
        case T_PLUS: return pick_bin<T_PLUS>(lk, rk);
        case T_MINUS: return pick_bin<T_MINUS>(lk, rk);
        case T_CONCAT: return pick_bin<T_CONCAT>(lk, rk);
        default: return nullptr;
    }
}

template <int OP, int LK>
EvalFn pick_cmp_r(int rk) {
    switch (rk) {
        case KC: return ev_cmp<OP, LK, KC>;
        case KV: return ev_cmp<OP, LK, KV>;
        case KL: return ev_cmp<OP, LK, KL>;
        case KN: return ev_cmp<OP, LK, KN>;
        default: return ev_cmp<OP, LK, KG>;
    }
}

template <int OP>
EvalFn pick_cmp_l(int lk, int rk) {
    switch (lk) {
        case KV: return pick_cmp_r<OP, KV>(rk);
        case KL: return pick_cmp_r<OP, KL>(rk);
        case KN: return pick_cmp_r<OP, KN>(rk);
        default: return pick_cmp_r<OP, KG>(rk);
    }
}

EvalFn pick_compare(int op, int lk, int rk) {
    switch (op) {
        case T_LT: return pick_cmp_l<T_LT>(lk, rk);
        case T_LE: return pick_cmp_l<T_LE>(lk, rk);
        case T_GT: return pick_cmp_l<T_GT>(lk, rk);
        case T_GE: return pick_cmp_l<T_GE>(lk, rk);
        case T_EQ: return pick_cmp_l<T_EQ>(lk, rk);
        case T_NE: return pick_cmp_l<T_NE>(lk, rk);
        default: return nullptr;
    }
}

template <int OP, int LK>
EvalFn pick_set_r(int rk) {
    switch (rk) {
        case KC: return ev_set<OP, LK, KC>;
        case KV: return ev_set<OP, LK, KV>;
        case KL: return ev_set<OP, LK, KL>;
        case KN: return ev_set<OP, LK, KN>;
        default: return ev_set<OP, LK, KG>;
    }
}

template <int LK>
EvalFn pick_set(int op, int rk) {
    switch (op) {
        case 0: return pick_set_r<0, LK>(rk);
        case T_MUL: return pick_set_r<T_MUL, LK>(rk);
        case T_DIV: return pick_set_r<T_DIV, LK>(rk);
        case T_PLUS: return pick_set_r<T_PLUS, LK>(rk);
        case T_MINUS: return pick_set_r<T_MINUS, LK>(rk);
        default: return pick_set_r<-1, LK>(rk);
    }
}

template <int OP>
ExecFn pick_store_r(int rk) {
    switch (rk) {
        case KC: return ex_set<OP, KC>;
        case KV: return ex_set<OP, KV>;
        case KL: return ex_set<OP, KL>;
        case KN: return ex_set<OP, KN>;
        default: return ex_set<OP, KG>;
    }
}

void make_constant_cell(Expr* x, Arena& arena) {
    if (x->kcell) return;
    Cell* c = arena.make<Cell>();
    c->slot = kPermanentSlot;
    c->in_use = 1;
    if (x->kind == XK::INT) {
        c->type = VT_INT;
        c->v.i = x->k.i;
    } else if (x->kind == XK::FLOAT) {
        c->type = VT_FLOAT;
        c->v.d = x->k.d;
    } else if (x->kind == XK::CHAR) {
        c->type = VT_CHAR;
        c->v.c = x->k.ch;
    } else {
        c->type = VT_STRING;
        c->v.s = x->k.str;  // the constant's static text
    }
    x->kcell = c;
}

}  // namespace

bool is_direct_store(const Expr* e) { return e->direct_store; }

ExecFn pick_store(const Expr* e) {
    if (g_reference_path || !e->direct_store || !e->a || !e->b || kind_of(e->a) != KV) return nullptr;
    const int rk = kind_of(e->b);
    if (e->kind != XK::ASSIGN_DIRECT) return nullptr;  // only the routine specialize chose
    switch (e->op) {
        case 0: return pick_store_r<0>(rk);
        case T_MUL: return pick_store_r<T_MUL>(rk);
        case T_DIV: return pick_store_r<T_DIV>(rk);
        case T_PLUS: return pick_store_r<T_PLUS>(rk);
        case T_MINUS: return pick_store_r<T_MINUS>(rk);
        default: return pick_store_r<-1>(rk);
    }
}

bool (*pick_test(const Expr* e))(const Expr*) {
    if (g_reference_path || e->n != 2 || !e->a || !e->b) return nullptr;
    if (e->kind != XK::COMPARE2_DIRECT && e->kind != XK::COMPARE2) return nullptr;
    int lk = kind_of(e->a), rk = kind_of(e->b);
    if (rk == KC && !e->b->kcell) return nullptr;
    switch (e->op) {
        case T_LT: return pick_test_l<T_LT>(lk, rk);
        case T_LE: return pick_test_l<T_LE>(lk, rk);
        case T_GT: return pick_test_l<T_GT>(lk, rk);
        case T_GE: return pick_test_l<T_GE>(lk, rk);
        case T_EQ: return pick_test_l<T_EQ>(lk, rk);
        case T_NE: return pick_test_l<T_NE>(lk, rk);
        default: return nullptr;
    }
}

ExecFn pick_for3(const Expr* e) {
    if (!pick_test(e)) return nullptr;  // the same conditions as the direct test
    int lk = kind_of(e->a), rk = kind_of(e->b);
    switch (e->op) {
        case T_LT: return pick_for3_l<T_LT>(lk, rk);
        case T_LE: return pick_for3_l<T_LE>(lk, rk);
        case T_GT: return pick_for3_l<T_GT>(lk, rk);
        case T_GE: return pick_for3_l<T_GE>(lk, rk);
        case T_EQ: return pick_for3_l<T_EQ>(lk, rk);
        case T_NE: return pick_for3_l<T_NE>(lk, rk);
        default: return nullptr;
    }
}

ExecFn pick_if(const Expr* e) {
    if (!pick_test(e)) return nullptr;  // the same conditions as the direct test
    int lk = kind_of(e->a), rk = kind_of(e->b);
    switch (e->op) {
        case T_LT: return pick_if_l<T_LT>(lk, rk);
        case T_LE: return pick_if_l<T_LE>(lk, rk);
        case T_GT: return pick_if_l<T_GT>(lk, rk);
        case T_GE: return pick_if_l<T_GE>(lk, rk);
        case T_EQ: return pick_if_l<T_EQ>(lk, rk);
        case T_NE: return pick_if_l<T_NE>(lk, rk);
        default: return nullptr;
    }
}

// The append forms for `v = v x`, `v = v x y ...` and `a[k] = a[k] x`
// (below), else null.
EvalFn pick_append(Expr* e, int lk, Arena& arena);
EvalFn pick_append_element(const Expr* e);

void specialize(Expr* e, Arena& arena) {
    if (g_reference_path) return;  // the general routine stays
    int lk = kind_of(e->a), rk = kind_of(e->b);
    if (lk == KC) make_constant_cell(e->a, arena);
    if (rk == KC) make_constant_cell(e->b, arena);
    EvalFn fn = nullptr;
    XK k = e->kind;
    if (e->kind == XK::ARITH2) {
        fn = pick_arith(e->op, lk, rk);
        k = XK::ARITH2_DIRECT;
    } else if (e->kind == XK::COMPARE2) {
        if (lk == KC) lk = KG;  // a constant on the left is rare; the general node serves
        fn = pick_compare(e->op, lk, rk);
        k = XK::COMPARE2_DIRECT;
    } else if (e->kind == XK::ASSIGN) {
        if (lk == KV)
            fn = pick_set<KV>(e->op, rk);
        else if (lk == KL)
            fn = pick_set<KL>(e->op, rk);
        k = XK::ASSIGN_DIRECT;
        if (fn && rk == KG)
            if (EvalFn a = pick_append(e, lk, arena)) fn = a, k = XK::APPEND;
        e->direct_store = fn != nullptr;
        // An element's store has its own steps (the subscripts, the array's
        // hooks): not a direct store, but its append form all the same.
        if (!fn && lk == KG && rk == KG)
            if ((fn = pick_append_element(e))) k = XK::APPEND;
    }
    if (fn) set_kind(e, k, fn);
}

// `v = v x`, x a constant or a variable: appended in place when v is a plain
// variable holding a text of its own; anything else assigns as ev_set does.
template <int LK, int RK>
void ev_append(const Expr* e, Cell* dest, Val& out) {
    if constexpr (global_kind(LK) || global_kind(RK)) {
        if (g_pattern_flag) return ev_set<0, LK, KG>(e, dest, out);
    }
    Cell* lc = direct<LK>(e->a);
    const Cell* rc = direct_fast<RK>(e->b->b);
    if (lc->depth || lc->regex_cache || lc->slot == kPermanentSlot || !rc || rc->depth ||
        direct<LK>(e->b->a) != lc || !append_in_place(lc, rc))
        return ev_set<0, LK, KG>(e, dest, out);
    vs_push();
    out.cell = out.base = lc;
    out.subscripts = 0;
    out.pending_op = 0;
}

namespace {

// An operand of an append chain read without evaluating anything: a
// constant, a global or a local of scope 0 (null for anything else).
ORVIK_INLINE const Cell* chain_operand(const Expr* x) {
    switch (x->kind) {
        case XK::INT: case XK::FLOAT: case XK::CHAR: case XK::STRING: return x->kcell;
        case XK::GLOBAL: return x->k.cell;
        case XK::LOCAL: return direct_fast<KL>(x);
        default: return nullptr;
    }
}

// A text the Cell alone owns, so that it can grow in place.
ORVIK_INLINE bool owns_text(const Cell* c, uint32_t owners = 1) {
    return is_string_type(c->type) && c->v.s && !c->v.s->is_static &&
           __atomic_load_n(&c->v.s->refs, __ATOMIC_RELAXED) == owners;
}

}  // namespace

// `v = v x y ...`, every x a constant or a variable: each operand appended in
// place, in order, when v is a plain variable holding a text of its own.
// Reading an operand changes nothing, so only v itself read after the first
// append (`v = v x v`) would see a changed value: that, and anything unusual,
// assigns as ev_set does.
template <int LK>
void ev_append_chain(const Expr* e, Cell* dest, Val& out) {
    if (g_pattern_flag) return ev_set<0, LK, KG>(e, dest, out);
    Cell* lc = direct<LK>(e->a);
    const Expr* c = e->b;
    if (lc->depth || lc->regex_cache || lc->slot == kPermanentSlot || !owns_text(lc) ||
        direct<LK>(c->items[0]) != lc)
        return ev_set<0, LK, KG>(e, dest, out);
    const uint16_t n = c->n;
    for (uint16_t i = 1; i < n; ++i) {
        const Cell* rc = chain_operand(c->items[i]);
        if (!rc || rc->depth || (rc == lc && i > 1)) return ev_set<0, LK, KG>(e, dest, out);
    }
    // The general steps hold the result, v's copy and one operand at once:
    // one test of the room for all three.
    vs_push_after(3);
    for (uint16_t i = 1; i < n; ++i) append_in_place(lc, chain_operand(c->items[i]));  // v owns its text now
    out.cell = out.base = lc;
    out.subscripts = 0;
    out.pending_op = 0;
}

// `v = v x ...` whose operands must be evaluated (a field, a call, ...): each
// operand's text is taken right after its evaluation, as the general steps
// take it, and the texts are appended to v's own text at the end. v's text is
// held meanwhile, so that nothing changes it in place; when an operand gave v
// another value (`v = v f()`), the result is the old text and the operands',
// stored as the general steps store it. From an operand that is a whole array
// on, the general steps go on.
template <int LK>
void ev_append_eval(const Expr* e, Cell* dest, Val& out) {
    if (g_pattern_flag || run_control_set()) return ev_set<0, LK, KG>(e, dest, out);
    Cell* lc = direct<LK>(e->a);
    const Expr* c = e->b;
    if (lc->depth || lc->regex_cache || lc->slot == kPermanentSlot || !owns_text(lc) ||
        direct<LK>(c->items[0]) != lc)
        return ev_set<0, LK, KG>(e, dest, out);
    StrRep* held = str_ref(lc->v.s);
    vs_push();     // the result
    vs_push();     // v as the first operand
    vs_room(1);   // and its copy into the concatenation's temporary
    std::string texts, scratch;
    Temp rt, acc;
    Val r;
    const uint16_t n = c->n;
    uint16_t i = 1;
    bool whole = false;
    for (; i < n; ++i) {
        eval_node(c->items[i], &rt, r);
        if (whole_array(r)) {
            whole = true;
            break;
        }
        texts.append(cell_to_text(r.cell, scratch));
        release(r);
        operand_taken(1);
        if (i + 1 < n && run_control_set()) break;  // the rest is not evaluated
    }
    if (!whole && lc->v.s == held && is_string_type(lc->type) && !lc->depth && !lc->regex_cache &&
        owns_text(lc, 2)) {
        str_unref(held);
        append_text_in_place(lc, texts);
    } else {
        StrRep* t = str_alloc(held->len + texts.size());
        std::memcpy(t->data, held->data, held->len);
        if (!texts.empty()) std::memcpy(t->data + held->len, texts.data(), texts.size());
        str_unref(held);
        cell_set_str(&acc, t, VT_STRING);
        if (whole) {
            binary_into(T_CONCAT, &acc, r);
            operand_taken(1);
            for (++i; i < n && !run_control_set(); ++i) {
                eval_node(c->items[i], &rt, r);
                binary_into(T_CONCAT, &acc, r);
                operand_taken(1);
            }
        }
        // The store of the general steps.
        Val res;
        set_temp(res, &acc);
        if (lc->depth || whole_array(res)) {
            Val l{lc, lc, 0, 0};
            assign_values(0, l, res, false);
        } else {
            copy_fast(lc, &acc);
            release(res);
            store_hook(lc);
        }
    }
    operand_taken(1);
    out.cell = out.base = lc;
    out.subscripts = 0;
    out.pending_op = 0;
}

// `a[k] = a[k] x` (the same subscripts on both sides, x a constant or a
// variable): the element is found once and x appended to its text in place
// when the element alone owns it; the array's first element shares its text
// with the variable, which lets go of it for the append and shows the new
// text after. Anything else assigns as ev_assign does, from the start (the
// subscripts read nothing that changes, so finding the element again is
// harmless).
template <int RK>
void ev_append_element(const Expr* e, Cell* dest, Val& out) {
    if (g_pattern_flag) return ev_assign(e, dest, out);
    Val l;
    eval_node(e->a, dest, l);
    if (run_control_set()) {
        out = l;
        return;
    }
    Cell* lc = l.cell;
    const Cell* rc = direct_fast<RK>(e->b->b);
    if (lc != &g_absent && lc->owner && l.subscripts && !l.pending_op && !lc->regex_cache &&
        !(l.base && l.base->regex_cache) && rc && !rc->depth && (owns_text(lc) || owns_text(lc, 2))) {
        // The general steps hold the element, its copy and x at once.
        vs_room(2);
        if (!owns_text(lc)) array_unshare_first(lc);
        if (append_in_place(lc, rc)) {
            after_store(lc);  // settles the array (its first element shown, its expression dropped)
            out = l;
            return;
        }
        array_sync(lc);  // the text has other owners: the variable shows it again
    }
    release(l);
    operand_taken(1);
    ev_assign(e, dest, out);
}

namespace {
// Two subscript operands that are the same constant or the same variable.
bool same_operand(const Expr* x, const Expr* y) {
    if (x->kind != y->kind) return false;
    switch (x->kind) {
        case XK::INT: return x->k.i == y->k.i;
        case XK::FLOAT: return std::memcmp(&x->k.d, &y->k.d, sizeof x->k.d) == 0;
        case XK::CHAR: return x->k.ch == y->k.ch;
        case XK::STRING: return x->k.str == y->k.str || x->k.str->view() == y->k.str->view();
        case XK::GLOBAL: return x->k.cell == y->k.cell;
        case XK::LOCAL: return x->k.loc.scope == y->k.loc.scope && x->k.loc.slot == y->k.loc.slot;
        default: return false;
    }
}

}  // namespace

// The append form for `a[k] = a[k] x` (same array and subscripts on both
// sides, x read without evaluating anything), else null.
EvalFn pick_append_element(const Expr* e) {
    const Expr* c = e->b;
    const Expr* t = e->a;
    if (e->op != 0 || !c || c->n != 2 || !c->ops || c->ops[1] != T_CONCAT || c->op != T_CONCAT || !c->a ||
        !c->b || !t)
        return nullptr;
    const Expr* u = c->a;
    if ((t->kind != XK::SUBSCRIPT && t->kind != XK::SUBSCRIPT_GLOBAL1) || u->kind != t->kind || u->n != t->n ||
        !t->a || !u->a || (kind_of(t->a) != KV && kind_of(t->a) != KL) || !same_operand(t->a, u->a))
        return nullptr;
    for (uint16_t i = 0; i < t->n; ++i) {
        const int kk = kind_of(t->items[i]);
        if ((kk != KC && kk != KV && kk != KL) || !same_operand(t->items[i], u->items[i])) return nullptr;
    }
    switch (kind_of(c->b)) {
        case KC: return c->b->kcell ? ev_append_element<KC> : nullptr;
        case KV: return ev_append_element<KV>;
        case KL: return ev_append_element<KL>;
        default: return nullptr;
    }
}

// The append form for `v = v x` or `v = v x y ...` (same variable on both
// sides and first in the concatenation, the operands read without
// evaluating anything that could change v), else null.
EvalFn pick_append(Expr* e, int lk, Arena& arena) {
    Expr* c = e->b;
    if (e->op != 0 || !c || c->n < 2 || !c->ops || !c->a || !c->b || kind_of(c->a) != lk) return nullptr;
    for (uint16_t i = 1; i < c->n; ++i)
        if (c->ops[i] != T_CONCAT) return nullptr;
    if (lk == KV ? c->a->k.cell != e->a->k.cell
                 : (c->a->k.loc.scope != e->a->k.loc.scope || c->a->k.loc.slot != e->a->k.loc.slot))
        return nullptr;
    if (!c->items || (c->n == 2 && c->op != T_CONCAT) || (c->n > 2 && c->kind != XK::ARITH_CHAIN)) return nullptr;
    EvalFn evaluated = lk == KV ? ev_append_eval<KV> : ev_append_eval<KL>;
    if (c->n > 2) {
        for (uint16_t i = 1; i < c->n; ++i) {
            const int k = kind_of(c->items[i]);
            if (k != KC && k != KV && k != KL) return evaluated;
            if (k == KC) make_constant_cell(c->items[i], arena);
        }
        return lk == KV ? ev_append_chain<KV> : ev_append_chain<KL>;
    }
    switch (kind_of(c->b)) {
        case KC: return c->b->kcell ? (lk == KV ? ev_append<KV, KC> : ev_append<KL, KC>) : nullptr;
        case KV: return lk == KV ? ev_append<KV, KV> : ev_append<KL, KV>;
        case KL: return lk == KV ? ev_append<KV, KL> : ev_append<KL, KL>;
        default: return evaluated;  // NF among them
    }
}

}  // namespace orvik::ev
