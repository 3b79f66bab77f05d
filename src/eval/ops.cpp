// Operator arithmetic by value type (characters wrap at 8 bits, integers at
// 32, floats follow IEEE), concatenation, rotation of texts, increments,
// the unary operators, and assignment with its whole-array rules.
#include "eval/ops.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "compiler/tokens.h"
#include "driver/diag.h"
#include "values/array.h"
#include "values/number.h"
#include "values/refill.h"
#include "values/vars.h"

namespace orvik::ev {

namespace {

// Both integer divisions call this just before they divide and have no else branch, so they rely
// on report_error not returning.
[[noreturn]] void division_by_zero() {
    report_error(E_DIVISION_BY_ZERO);
    __builtin_unreachable();
}

// C++ leaves a shift by 32 or more undefined for a 32-bit value, so such counts give 0 explicitly
// here and in shift_right.
inline uint32_t shift_left(uint32_t a, uint32_t n) { return n >= 32 ? 0u : a << n; }
inline uint32_t shift_right(uint32_t a, uint32_t n) { return n >= 32 ? 0u : a >> n; }

// Works in unsigned and keeps the low 8 bits of the result: 200 + 100 is 300 and stores 44, while
// 3 - 5 wraps around to 254.
void arith_char(uint16_t op, Cell* t, uint8_t a, uint8_t b) {
    unsigned r;
    switch (op) {
        case T_MUL: r = unsigned(a) * b; break;
        case T_DIV:
            if (b == 0) division_by_zero();
            r = a / b;
            break;
        case T_MOD:
            if (b == 0) division_by_zero();
            r = a % b;
            break;
        case T_PLUS: r = unsigned(a) + b; break;
        case T_MINUS: r = unsigned(a) - b; break;
        case T_SHL: r = b >= 8 ? 0u : unsigned(a) << b; break;
        case T_SHR: r = b >= 8 ? 0u : unsigned(a) >> b; break;
        case T_BAND: r = a & b; break;
        case T_BXOR: r = a ^ b; break;
        case T_BOR: r = a | b; break;
        case T_POW: r = static_cast<uint32_t>(double_to_int(std::pow(double(a), double(b)))); break;
        default: return;
    }
    cell_set_char(t, static_cast<uint8_t>(r & 0xFF));
}

// The text of a Cell for rotation and concatenation.
std::string_view text_of(const Cell* c, std::string& scratch) { return cell_to_text(c, scratch); }

void rotate_text(uint16_t op, Cell* t, const Cell* s) {
    std::string scratch;
    std::string_view txt = text_of(t, scratch);
    std::size_t n = txt.size();
    if (n == 0) return;  // an empty text has nothing to rotate
    int64_t count = cell_to_int(s);
    // Brings the count into 0..n-1, also when it is negative: with n = 5, a count of 7 gives 2 and
    // -1 gives 4. The 64-bit type keeps the sign through the remainder.
    std::size_t k = static_cast<std::size_t>(((count % int64_t(n)) + int64_t(n)) % int64_t(n));
    if (k == 0) return;
    // The result is built in a new text because `txt` may view t's own characters; t is replaced
    // once both parts are copied.
    StrRep* out = str_alloc(n);
    // With k = 2, "abcde" becomes "cdeab" for T_SHR and "deabc" for the other direction.
    if (op == T_SHR) {  // the first k characters go to the end
        std::memcpy(out->data, txt.data() + k, n - k);
        std::memcpy(out->data + (n - k), txt.data(), k);
    } else {  // the last k characters come to the front
        std::memcpy(out->data, txt.data() + (n - k), k);
        std::memcpy(out->data + k, txt.data(), n - k);
    }
    cell_set_str(t, out, VT_STRING);
}

void concatenate(Cell* t, const Cell* s) {
    std::string sa, sb;
    std::string_view a = text_of(t, sa);
    std::string_view b = text_of(s, sb);
    // Appending nothing to a text keeps that text (shared), now a plain string.
    if (b.empty() && is_string_type(t->type) && t->v.s) {
        t->type = VT_STRING;
        return;
    }
    // Both operands are copied before t changes, so s may be t itself or share its text.
    StrRep* out = str_alloc(a.size() + b.size());
    if (!a.empty()) std::memcpy(out->data, a.data(), a.size());
    if (!b.empty()) std::memcpy(out->data + a.size(), b.data(), b.size());
    cell_set_str(t, out, VT_STRING);
}

void convert_to(Cell* c, int type) {
    if (c->type == type) return;
    switch (type) {
        case VT_CHAR: cell_set_char(c, cell_to_char(c)); break;
        case VT_INT: cell_set_int(c, cell_to_int(c)); break;
        case VT_FLOAT: cell_set_float(c, cell_to_double(c)); break;
        default: break;
    }
}

// The general path for operands that cell_assign_op does not handle directly: both sides become
// numbers, then the common type, and the routine of that type stores into t.
void arithmetic(uint16_t op, Cell* t, const Cell* s) {
    if (!numeric_operator(op)) return;
    // The source is converted in a private copy, so a variable is never changed.
    Temp sc;
    copy_scalar(&sc, s);
    cell_numberize(&sc);
    cell_numberize(t);
    // Relies on the numeric order of the type codes, where the larger code is the common type: an
    // integer with a float is computed as float. If both codes lie below VT_CHAR, integer is used.
    int type = t->type > sc.type ? t->type : sc.type;
    if (type < VT_CHAR) type = VT_INT;
    if (type > VT_FLOAT) return;
    convert_to(t, type);
    convert_to(&sc, type);
    switch (type) {
        case VT_CHAR: arith_char(op, t, t->v.c, sc.v.c); break;
        case VT_INT: arith_int(op, t, t->v.i, sc.v.i); break;
        default: arith_float(op, t, t->v.d, sc.v.d); break;
    }
}

}  // namespace

// Adding, subtracting and multiplying go through unsigned so that overflow wraps instead of being
// undefined: 2147483647 + 1 gives -2147483648.
void arith_int(uint16_t op, Cell* t, int32_t a, int32_t b) {
    uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    int32_t r;
    switch (op) {
        case T_MUL: r = static_cast<int32_t>(ua * ub); break;
        case T_DIV:
            if (b == 0) division_by_zero();
            // -2147483648 / -1 does not fit in 32 bits and can trap, so division by -1 is done as
            // a wrapping negation, which gives -2147483648 again. The remainder below avoids the
            // same case with 0.
            r = (b == -1) ? static_cast<int32_t>(0u - ua) : a / b;
            break;
        case T_MOD:
            if (b == 0) division_by_zero();
            r = (b == -1) ? 0 : a % b;
            break;
        case T_PLUS: r = static_cast<int32_t>(ua + ub); break;
        case T_MINUS: r = static_cast<int32_t>(ua - ub); break;
        // The low 8 bits of the count are used: 256 shifts by 0, while -1 becomes 255 and gives 0.
        case T_SHL: r = static_cast<int32_t>(shift_left(ua, ub & 0xFF)); break;
        // The shift is unsigned, so zeros enter from the left even for a negative value: -1
        // shifted by 28 gives 15.
        case T_SHR: r = static_cast<int32_t>(shift_right(ua, ub & 0xFF)); break;
        case T_BAND: r = a & b; break;
        case T_BXOR: r = a ^ b; break;
        case T_BOR: r = a | b; break;
        case T_POW: r = double_to_int(std::pow(double(a), double(b))); break;
        default: return;
    }
    if (t->type == VT_INT) {
        t->v.i = r;
    } else {
        cell_set_int(t, r);
    }
}

void arith_float(uint16_t op, Cell* t, double a, double b) {
    double r;
    switch (op) {
        case T_MUL: r = a * b; break;
        // Unlike the integer forms, a zero divisor raises no error here: 1.0 / 0.0 is infinity,
        // and fmod by zero gives NaN.
        case T_DIV: r = a / b; break;
        case T_MOD: r = std::fmod(a, b); break;
        case T_PLUS: r = a + b; break;
        case T_MINUS: r = a - b; break;
        case T_SHL: case T_SHR: case T_BAND: case T_BXOR: case T_BOR: {
            // Bits of the whole integer: a value in 2^31..2^32 (an input text
            // such as 0xFFFFFFFF, an address) keeps its bit pattern.
            Temp it;
            // Typed as an integer beforehand so that arith_int writes its result straight into
            // v.i.
            it.type = VT_INT;
            arith_int(op, &it, double_low_bits(a), double_low_bits(b));
            // The bits come back as a signed integer: 4294967295.0 | 0.0 gives -1.0.
            r = it.v.i;
            break;
        }
        case T_POW: r = std::pow(a, b); break;
        default: return;
    }
    if (t->type == VT_FLOAT) {
        t->v.d = r;
    } else {
        cell_set_float(t, r);
    }
}

// Performs `t = t op s` in place for single values. Copying, concatenation and text rotation are
// settled first, then plain integer and float pairs; whatever is left goes to arithmetic().
void cell_assign_op(uint16_t op, Cell* t, const Cell* s) {
    switch (op) {
        case kOpCopy: copy_scalar(t, s); return;
        case T_CONCAT: concatenate(t, s); return;
        case T_SHL:
        case T_SHR:
            // Texts of the types VT_INT_STRING and VT_FLOAT_STRING are not rotated; they go on to
            // be shifted as numbers.
            if (t->type == VT_STRING || t->type == VT_REGEX) {
                rotate_text(op, t, s);
                return;
            }
            break;
        default: break;
    }
    uint8_t tt = t->type, st = s->type;
    if (tt == VT_INT && st == VT_INT) {
        arith_int(op, t, t->v.i, s->v.i);
        return;
    }
    if ((tt == VT_INT || tt == VT_FLOAT) && (st == VT_INT || st == VT_FLOAT)) {
        arith_float(op, t, tt == VT_INT ? double(t->v.i) : t->v.d,
                    st == VT_INT ? double(s->v.i) : s->v.d);
        return;
    }
    arithmetic(op, t, s);
}

void increment(Cell* c, uint16_t token) {
    if (!c->owner) report_error(E_INCR_NEEDS_VARIABLE);
    // A step of -1 turns into 0xFFFFFFFF when cast to unsigned, so adding it decrements with
    // wraparound; a character 0 likewise goes down to 255.
    int step = token == T_INCR ? 1 : -1;
    switch (c->type) {
        case VT_INT: c->v.i = static_cast<int32_t>(static_cast<uint32_t>(c->v.i) + uint32_t(step)); return;
        case VT_FLOAT: c->v.d += step; return;
        case VT_CHAR: c->v.c = static_cast<uint8_t>(c->v.c + step); return;
        case VT_EMPTY: cell_set_int(c, step); return;
        case VT_INT_STRING:
        case VT_FLOAT_STRING:
        case VT_STRING:
        case VT_REGEX: {
            int t = cell_numberize(c);
            // A text that yields neither an integer nor a float counts as 0, so incrementing it
            // leaves 1.
            if (t != VT_INT && t != VT_FLOAT) cell_set_int(c, 0);
            if (c->type == VT_INT)
                c->v.i = static_cast<int32_t>(static_cast<uint32_t>(c->v.i) + uint32_t(step));
            else
                c->v.d += step;
            return;
        }
        default: return;
    }
}

void unary_minus(Cell* c, bool negate) {
    cell_numberize(c);
    if (c->type != VT_INT && c->type != VT_FLOAT) cell_set_int(c, 0);
    // Without `negate` the effect is just the conversion to a number.
    if (!negate) return;
    // The integer is negated through unsigned, so -2147483648 stays as it is instead of
    // overflowing.
    if (c->type == VT_INT)
        c->v.i = static_cast<int32_t>(0u - static_cast<uint32_t>(c->v.i));
    else
        c->v.d = -c->v.d;
}

void complement(Cell* c) {
    switch (c->type) {
        case VT_STRING:
        case VT_REGEX: {
            std::string scratch;
            std::string_view t = cell_to_text(c, scratch);
            // The complement is written to a new text, since the present one may be shared with
            // other Cells.
            StrRep* out = str_alloc(t.size());
            for (std::size_t i = 0; i < t.size(); ++i) out->data[i] = static_cast<char>(~t[i]);
            cell_set_str(c, out, VT_STRING);
            return;
        }
        case VT_CHAR: c->v.c = static_cast<uint8_t>(~c->v.c); return;
        case VT_INT: c->v.i = ~c->v.i; return;
        case VT_FLOAT:
        // The result is an integer even for a float: 5.0 becomes -6.
        case VT_FLOAT_STRING: cell_set_int(c, ~double_low_bits(cell_to_double(c))); return;
        case VT_INT_STRING: cell_set_int(c, ~cell_to_int(c)); return;
        default: return;
    }
}

namespace {

// Carries the operator and the one right-hand value through array_walk's untyped context pointer
// to op_each. For op_pair the operator alone is enough, as array_combine supplies the source.
struct OpCtx {
    uint16_t op;
    const Cell* source;
};

void op_each(Cell* elem, void* ctx) {
    OpCtx* o = static_cast<OpCtx*>(ctx);
    cell_assign_op(o->op, elem, o->source);
}

void op_pair(Cell* target, Cell* source, void* ctx) {
    cell_assign_op(*static_cast<uint16_t*>(ctx), target, source);
}

void incr_each(Cell* elem, void* ctx) { increment(elem, *static_cast<uint16_t*>(ctx)); }

}  // namespace

void increment_all(Cell* c, uint16_t token) {
    if (!c->owner) report_error(E_INCR_NEEDS_VARIABLE);
    if (c->depth == 0) {
        increment(c, token);
        return;
    }
    array_walk(c, incr_each, &token);
}

// Gives dest its own copy of the left operand, so that binary_into can change it without touching
// a variable. `l` is released last because the copy reads from its Cell.
void take_into_temp(Val& l, Cell* dest) {
    vs_room(1);  // the copy's push
    if (whole_array(l)) {
        array_copy(dest, l.cell, nullptr);
    } else {
        copy_scalar(dest, l.cell);
    }
    release(l);
}

// Applies `dest op= r`, with dest already holding the left operand. Two arrays are combined, a
// single right-hand value is applied to the elements of an array, and an array on the right of a
// single value is an error.
void binary_into(uint16_t op, Cell* dest, Val& r) {
    Cell* s = r.cell;
    bool rwhole = whole_array(r);
    // A compiled expression may have been built from the elements about to change, so it must not
    // outlive them.
    if (dest->regex_cache) cell_drop_regex(dest);
    if (!rwhole && dest->depth == 0) {
        cell_assign_op(op, dest, s);
    } else if (rwhole) {
        if (dest->depth == 0) report_error(E_ARRAY_OP_SCALAR);
        array_combine(dest, s, op_pair, &op);
    } else {
        OpCtx ctx{op, s};
        array_walk(dest, op_each, &ctx);
    }
    release(r);
}

// Stores r into l, either as a copy or combined with the old value. `internal` permits a target
// that has no owner; r is released on each path that returns, and after_store runs for owned
// targets once the new value is in place.
void assign_values(uint16_t op, Val& l, Val& r, bool internal) {
    Cell* lc = l.cell;
    if (!internal && !lc->owner) report_error(E_ASSIGN_NEEDS_VARIABLE);
    // Storing into an element also outdates the compiled form cached on the array that holds it.
    if (l.base && l.base->regex_cache) cell_drop_regex(l.base);
    Cell* rc = r.cell;
    // Must come before the clearing below, which would empty an array assigned to itself. Compound
    // operators continue, since `v += v` does change v.
    if (lc == rc && op == kOpCopy) {
        // A value assigned to itself stays as it is.
        release(r);
        if (lc->owner) after_store(lc);
        return;
    }
    bool rwhole = whole_array(r);
    bool lwhole = whole_array(l);
    // A single value replaces the whole array, so the elements and the cached expression go first.
    if (op == kOpCopy && lwhole && !rwhole) {
        array_clear(lc);
        cell_drop_regex(lc);
    }
    if (rwhole) {
        if (l.subscripts != 0) report_error(E_ARRAY_TO_ELEMENT);
        if (op != kOpCopy && lc->depth == 0) report_error(E_ARRAY_OP_SCALAR);
        if (op != kOpCopy) {
            array_combine(lc, rc, op_pair, &op);
        } else if (rc->owner) {
            // An array with an owner belongs to a variable and has to be copied; one without is a
            // temporary whose contents can be moved.
            array_copy(lc, rc, lc->owner);
        } else {
            array_move(lc, rc);
        }
    } else if (op != kOpCopy && lwhole) {
        OpCtx ctx{op, rc};
        array_walk(lc, op_each, &ctx);
    } else {
        cell_assign_op(op, lc, rc);
    }
    release(r);
    if (lc->owner) after_store(lc);
}

namespace {
// The append itself, in line in both callers (the one-operand append is the hot one).
inline __attribute__((always_inline)) void grow_and_append(Cell* t, std::string_view b) {
    // Requires that t holds a text which is neither static nor shared, since it may be changed or
    // released below.
    StrRep* a = t->v.s;
    const std::size_t n = a->len, need = n + b.size();
    const std::size_t room = text_room(a);
    if (need > room) {
        // For need = 10 this asks for 15 characters; `len` is then set back to 10 and the rest is
        // room for later appends.
        StrRep* g = str_alloc(need + need / 2);  // grows by half: appends stay linear
        std::memcpy(g->data, a->data, n);
        std::memcpy(g->data + n, b.data(), b.size());
        g->len = need;
        g->data[need] = '\0';
        t->v.s = g;
        // Dropped after both copies, because `b` may point into this text.
        str_unref(a);
    } else if (!b.empty()) {
        std::memcpy(a->data + n, b.data(), b.size());  // [0, n) and [n, need) never overlap
        a->len = need;
        a->data[need] = '\0';
    }
    t->type = VT_STRING;  // as concatenate leaves it
}
}  // namespace

// Returns false with t unchanged when its text is missing, static or shared; the caller then has
// to concatenate in another way.
bool append_in_place(Cell* t, const Cell* s) {
    // The count is read on its own: a short text's allocation may end inside the StrRep.
    if (!is_string_type(t->type) || !t->v.s || t->v.s->is_static ||
        __atomic_load_n(&t->v.s->refs, __ATOMIC_RELAXED) != 1)
        return false;
    std::string sb;
    grow_and_append(t, text_of(s, sb));  // may be t's own text (v = v v)
    return true;
}

// Makes none of append_in_place's tests, so the caller must already know that t holds an unshared,
// non-static text.
void append_text_in_place(Cell* t, std::string_view b) { grow_and_append(t, b); }

}  // namespace orvik::ev
