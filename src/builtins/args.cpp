// Argument conversions and result Cells for the built-in handlers, and the
// shared work buffer of the text built-ins.
#include "builtins/args.h"

namespace orvik {

int32_t arg_int(const BuiltinArgs& a, int i) { return cell_to_int(a.cell(i)); }
double arg_double(const BuiltinArgs& a, int i) { return cell_to_double(a.cell(i)); }
uint8_t arg_char(const BuiltinArgs& a, int i) { return cell_to_char(a.cell(i)); }

Cell* text_result(std::string_view text) {
    Cell* c = cell_new();
    cell_set_str(c, text.empty() ? str_empty() : str_new(text));
    return c;
}

Cell* text_result_of(const Cell* source, std::string_view piece) {
    if (is_string_type(source->type) && source->v.s && piece.size() == source->v.s->len &&
        piece.data() == source->v.s->data) {
        Cell* c = cell_new();
        cell_set_str(c, str_ref(source->v.s));
        return c;
    }
    return text_result(piece);
}

Cell* char_result(uint8_t ch) {
    Cell* c = cell_new();
    cell_set_char(c, ch);
    return c;
}

Cell* int_result(int32_t v) {
    Cell* c = cell_new();
    cell_set_int(c, v);
    return c;
}

Cell* float_result(double v) {
    Cell* c = cell_new();
    cell_set_float(c, v);
    return c;
}

std::string& work_buffer() {
    static std::string* buffer = new std::string();
    return *buffer;
}

void trim_work_buffer() {
    std::string& b = work_buffer();
    b.clear();
    if (b.capacity() > (std::size_t{1} << 20)) std::string().swap(b);
}

}  // namespace orvik
