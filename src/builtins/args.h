// Argument conversions and result Cells shared by the built-in handlers of
// this folder, so every handler converts and returns values the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "eval/builtin.h"

namespace orvik {

// Argument i converted to a text; `scratch` holds it when it had to be made.
inline std::string_view arg_text(const BuiltinArgs& a, int i, std::string& scratch) {
    return cell_to_text(a.cell(i), scratch);
}
int32_t arg_int(const BuiltinArgs& a, int i);
double arg_double(const BuiltinArgs& a, int i);
uint8_t arg_char(const BuiltinArgs& a, int i);

// Result Cells (the call's offered temporary, else a new one). An empty text
// is the shared static empty text.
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
