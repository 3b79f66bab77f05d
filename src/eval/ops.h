// The operator arithmetic that assignment and the binary operators share:
// one routine that combines a target Cell with a source Cell under an
// operator code (copy, concatenation, rotation, arithmetic by type), the
// increments, the unary operators, and assignment with its rules for
// scalars, elements and whole arrays. Internal to src/eval.
#pragma once

#include <cstdint>

#include "compiler/tokens.h"
#include "eval/runtime.h"

namespace orvik::ev {

// Operator codes are the token codes of the operators; 0 is a plain copy.
constexpr uint16_t kOpCopy = 0;

// Combines target T with source S under `op`, storing the result in T. Only
// T changes: a numeric source is converted in a private copy.
void cell_assign_op(uint16_t op, Cell* t, const Cell* s);

// The operators that compute a number from two numbers (arithmetic, shifts,
// bitwise, power): the ones arith_int and arith_float carry out. Every other
// code (a copy, concatenation) leaves their target as it is, so a shortcut
// that takes two integers to arith_int must first ask this.
inline bool numeric_operator(uint16_t op) {
    switch (op) {
        case T_MUL: case T_DIV: case T_MOD: case T_PLUS: case T_MINUS: case T_SHL: case T_SHR: case T_BAND: case T_BXOR:
        case T_BOR: case T_POW:
            return true;
        default:
            return false;
    }
}

// The fast forms of arithmetic between two numbers of the same kind; the
// general routine above handles every other pairing.
void arith_int(uint16_t op, Cell* t, int32_t a, int32_t b);
void arith_float(uint16_t op, Cell* t, double a, double b);

// Steps a Cell by +1 (token 49) or -1 (token 50) by the increment rules; a
// Cell without a name is error 4050.
void increment(Cell* c, uint16_t token);
// Unary minus, plus and complement in place on a temporary.
void unary_minus(Cell* c, bool negate);
void complement(Cell* c);

// Assignment of R to L under `op` (the full rules: error 4520 for a target
// without a name unless `internal`, 4500 and 4510 for whole arrays, array
// op scalar, array op array, copies and moves of arrays, then the
// special-variable hook). R is released; L is left as it is.
void assign_values(uint16_t op, Val& l, Val& r, bool internal);

// Puts the value of a left operand into the temporary `dest` (a copy of a
// named value, a deep copy of a named array) and releases the operand, so
// that a binary operator can work on `dest` in place.
void take_into_temp(Val& l, Cell* dest);

// A binary operator applied to the temporary `dest` and the right value,
// which is released.
void binary_into(uint16_t op, Cell* dest, Val& r);

// t := t s for `v = v x`: s's text appended to t's own text in place, with room
// to spare, when t holds a text that it alone owns (so n appends cost O(n), not
// O(n^2)). False, and nothing changed, otherwise: the caller assigns as usual.
bool append_in_place(Cell* t, const Cell* s);
// The same append of a text, once the caller has made sure that t alone owns its own.
void append_text_in_place(Cell* t, std::string_view b);

// Walks a whole array (or a scalar) applying an increment or unary operator.
void increment_all(Cell* c, uint16_t token);

}  // namespace orvik::ev
