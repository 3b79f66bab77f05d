// Argument conversions and result Cells shared by the built-in handlers of
// this folder, so every handler converts and returns values the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "eval/builtin.h"
#include "values/str.h"

namespace orvik {

// Argument i converted to a text; `scratch` holds it when it had to be made.
// Inline, with a text value's own bytes taken without a call: the text
// built-ins run once per record on short texts, where a call per conversion
// costs as much as the work itself.
inline std::string_view arg_text(const BuiltinArgs& a, int i, std::string& scratch) {
    const Cell* c = a.cell(i);
    if (is_string_type(c->type)) return c->v.s->view();
    return cell_to_text(c, scratch);
}
// Argument i as an integer: an integer value as it is, anything else converted.
inline int32_t arg_int(const BuiltinArgs& a, int i) {
    const Cell* c = a.cell(i);
    return c->type == VT_INT ? c->v.i : cell_to_int(c);
}
double arg_double(const BuiltinArgs& a, int i);
uint8_t arg_char(const BuiltinArgs& a, int i);

// Result Cells (the call's offered temporary, else a new one). An empty text
// is the shared static empty text.
// The result Cell holding a new text of `n` bytes that the caller writes at
// the returned address (no work buffer, no second copy). n > 0.
inline char* fresh_text_result(BuiltinArgs& a, std::size_t n, Cell** result) {
    StrRep* r = str_alloc(n);
    *result = a.result_cell();
    cell_set_str(*result, r);
    return r->data;
}
// The result Cell holding a copy of `t`. Inline for the text built-ins that
// run once per record on short texts, where a call per copy costs as much as
// the work itself; text_result is the same out of line.
inline Cell* copy_text_result(BuiltinArgs& a, std::string_view t) {
    Cell* c;
    if (t.empty()) {
        c = a.result_cell();
        cell_set_str(c, str_empty());
        return c;
    }
    char* d = fresh_text_result(a, t.size(), &c);
    move_bytes_inline(d, t.data(), t.size());
    return c;
}
Cell* text_result(BuiltinArgs& a, std::string_view text);
// Shares the argument's own text when `piece` is all of it (no copy), else copies.
Cell* text_result_of(BuiltinArgs& a, const Cell* source, std::string_view piece);
Cell* char_result(BuiltinArgs& a, uint8_t c);
inline Cell* int_result(BuiltinArgs& a, int32_t v) {
    Cell* c = a.result_cell();
    cell_set_int(c, v);
    return c;
}
inline Cell* float_result(BuiltinArgs& a, double v) {
    Cell* c = a.result_cell();
    cell_set_float(c, v);
    return c;
}

// The work buffer the text built-ins build into; a result is copied out once.
// A buffer grown very large by one call is given back afterwards.
std::string& work_buffer();
void trim_work_buffer();

}  // namespace orvik
