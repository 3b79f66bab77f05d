// Cells: the unit of value everywhere (variables, array elements, fields,
// constants, temporaries, results), their type codes, the ValueRef that the
// value stack holds, the two temporary pools, and the conversions between
// value types. Numbers never allocate; texts are shared StrReps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "values/str.h"

namespace orvik {

struct CompiledRegex;
struct ArrayData;  // the elements below an array variable (arrays library)

enum ValueType : uint8_t {
    VT_EMPTY = 0,
    VT_REGEX = 1,
    VT_STRING = 2,
    VT_INT_STRING = 3,
    VT_FLOAT_STRING = 4,
    VT_CHAR = 5,
    VT_INT = 6,
    VT_FLOAT = 7,
    VT_FUNCTION = 10,
};

inline bool is_string_type(int t) { return t >= VT_STRING && t <= VT_FLOAT_STRING; }

constexpr uint8_t kHeapSlot = 0;
constexpr uint8_t kPoolSize = 100;
constexpr uint8_t kPermanentSlot = 255;

struct Cell {
    uint8_t slot = kHeapSlot;  // 0 heap, 1..100 pool, 255 permanent
    uint8_t in_use = 0;
    uint8_t type = VT_EMPTY;
    uint8_t depth = 0;     // subscript depth: non-zero for arrays and elements
    uint8_t var_flag = 0;  // belongs to a global, a local or a field
    const StrRep* owner = nullptr;  // name of the variable or array; null for temporaries
    ArrayData* array = nullptr;     // elements, when the Cell is an array variable
    CompiledRegex* regex_cache = nullptr;
    union {
        StrRep* s;  // VT_STRING, VT_INT_STRING, VT_FLOAT_STRING
        int32_t i;  // VT_INT
        double d;   // VT_FLOAT
        uint8_t c;  // VT_CHAR
        uint16_t index;  // VT_REGEX (constant number), VT_FUNCTION
    } v{};

    std::string_view text() const { return v.s->view(); }
};

// A Cell's type and depth read by one load (type in the low byte on the
// little-endian targets built for): equal to a type code exactly when the Cell
// holds that type and is no array variable or element (depth 0), so a hot path
// tests both at once.
static_assert(offsetof(Cell, depth) == offsetof(Cell, type) + 1);
inline uint16_t type_and_depth(const Cell* c) {
    uint16_t type_depth;
    std::memcpy(&type_depth, &c->type, sizeof type_depth);
    return type_depth;
}

struct ValueRef {
    uint8_t slot = kHeapSlot;
    uint8_t in_use = 0;
    uint8_t subscripts = 0;     // 0: the Cell used whole; n: an element at level n
    uint16_t pending_op = 0;    // token code of a postfix ++/-- still to apply
    Cell* cell = nullptr;       // the Cell read from or assigned to
    Cell* base = nullptr;       // the Cell the reference was made for
};

// ---- pools -----------------------------------------------------------------
Cell* cell_new();       // lowest free pool slot, else the heap
Cell* cell_new_heap();  // always the heap (long-lived Cells)
ValueRef* ref_new();
ValueRef* temp_new();   // a ValueRef with a new temporary Cell
void cell_release(Cell* c);
void ref_release_bare(ValueRef* r);
// Hook for the evaluator: applies a pending postfix operation to a named Cell.
extern void (*g_apply_postfix)(ValueRef* r);
void ref_release(ValueRef* r);
// Empties a Cell completely; elements below it go too (through g_array_reset).
void cell_reset(Cell* c);
extern void (*g_array_reset)(Cell* c);
// Number of pool slots in use (for tests of the pool rules).
int cell_pool_in_use();
int ref_pool_in_use();

// ---- setting values --------------------------------------------------------
void cell_drop_string(Cell* c);
void cell_drop_regex(Cell* c);
// Drops the Cell's current value (its text reference) and stores a new one.
void cell_set_int(Cell* c, int32_t v);
void cell_set_float(Cell* c, double v);
void cell_set_char(Cell* c, uint8_t v);
void cell_set_regex(Cell* c, uint16_t index);
// Takes over one reference of `s`.
void cell_set_str(Cell* c, StrRep* s, uint8_t type = VT_STRING);
void cell_set_text(Cell* c, std::string_view s, uint8_t type = VT_STRING);
void cell_set_empty(Cell* c);
// Copies type and value from another Cell (texts are shared, not copied).
void cell_copy_value(Cell* dst, const Cell* src);

// ---- conversions -------------------------------------------------------------
// The type of a decimal integer text by its run of n digits (the first not 0):
// an integer text while the value fits signed 32 bits, else a float-looking
// text, which keeps the whole value.
inline uint8_t digit_run_type(const char* digits, std::size_t n, bool negative) {
    if (n < 10 || (n == 10 && digits[0] < '2')) [[likely]]
        return VT_INT_STRING;
    if (n > 10 || digits[0] > '2') return VT_FLOAT_STRING;
    return std::memcmp(digits, negative ? "2147483648" : "2147483647", 10) <= 0 ? VT_INT_STRING
                                                                               : VT_FLOAT_STRING;
}
// The type a text classifies as (VT_STRING, VT_INT_STRING or VT_FLOAT_STRING),
// or 0 when only the full number scanner can tell. Only a text whose first
// non-blank is a digit, a sign or a point can be a number, so most texts are
// decided by one look. Digits not starting with 0 (no octal or hexadecimal
// form) make an integer text unless a point or an exponent letter follows
// them (a float-looking text when they pass 32 bits); a point makes a
// decimal one.
inline uint8_t quick_text_type(const char* p, std::size_t n) {
    // Every byte that can start a number or a blank run is at most '9'.
    if (n && static_cast<unsigned char>(p[0]) > '9') return VT_STRING;
    std::size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
    if (i == n) return VT_STRING;
    const char f = p[i];
    if (!((f >= '0' && f <= '9') || f == '+' || f == '-' || f == '.')) return VT_STRING;
    std::size_t j = i + (f == '+' || f == '-');
    if (j < n && p[j] >= '1' && p[j] <= '9') {
        const std::size_t d0 = j;
        while (j < n && p[j] >= '0' && p[j] <= '9') ++j;
        if (j == n) return digit_run_type(p + d0, j - d0, f == '-');
        const char d = p[j];
        if (d == '.') return VT_FLOAT_STRING;
        if (d != 'e' && d != 'E' && d != 'd' && d != 'D') return digit_run_type(p + d0, j - d0, f == '-');
    }
    return 0;
}
// Sets type 3, 4 or 2 for a Cell holding text, by the number recognizer.
void cell_classify(Cell* c);
int32_t cell_to_int(const Cell* c);
double cell_to_double(const Cell* c);
uint8_t cell_to_char(const Cell* c);
// The text of a value. Numbers are written into `scratch` (which the result
// then points into); texts are returned without copying.
std::string_view cell_to_text(const Cell* c, std::string& scratch);
// Converts in place to an integer or double when the value is numeric;
// returns the new type or 0.
int cell_numberize(Cell* c);
bool cell_truth(const Cell* c);
// Three-way comparison (negative, 0, positive) by the text-or-number rule.
// `equality` selects the regular-expression-constant index test.
int cell_compare(const Cell* a, const Cell* b, bool equality = false);

// Text of a double by a format variable (CONVFMT or OFMT): formats ending in
// "feEgG" are used as they are; "idouxX" get the truncated integer (the full
// 32 bits with an `l` before the letter, else the low 16 bits); anything else
// gives "%.6g".
std::string format_number(double d, const Cell* format_var);
// The text of a format variable's own value.
std::string format_setting_text(const Cell* c);
// A double as print writes it (OFMT).
std::string format_for_print(double d);
// The text used when a value becomes a regular expression; for type 4 and 7 a
// backslash goes before the first '.' and the first '+'. `was_constant` tells
// whether the value was a regular-expression constant.
std::string regex_text(const Cell* c, bool* was_constant = nullptr);

// Drops one holder of a cached compiled expression (filled by the regex side).
extern void (*g_regex_release)(CompiledRegex* re);

// Conversion of a value to a compiled expression (arrays, constants, texts);
// filled in by the regex side. Returns null when it cannot compile.
extern CompiledRegex* (*g_cell_to_regex)(Cell* c, bool* caller_owns);

}  // namespace orvik
