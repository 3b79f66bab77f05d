// Argument conversions and result Cells for the built-in handlers, and the
// shared work buffer of the text built-ins.
#include "builtins/args.h"

namespace orvik {

double arg_double(const BuiltinArgs& a, int i) { return cell_to_double(a.cell(i)); }
uint8_t arg_char(const BuiltinArgs& a, int i) { return cell_to_char(a.cell(i)); }

Cell* text_result(BuiltinArgs& a, std::string_view text) { return copy_text_result(a, text); }

Cell* text_result_of(BuiltinArgs& a, const Cell* source, std::string_view piece) {
    // Both size and address must match: the first 3 bytes of a 5-byte text start at the same
    // address but still need a copy.
    if (is_string_type(source->type) && source->v.s && piece.size() == source->v.s->len &&
        piece.data() == source->v.s->data) {
        Cell* c = a.result_cell();
        cell_set_str(c, str_ref(source->v.s));
        return c;
    }
    return text_result(a, piece);
}

Cell* char_result(BuiltinArgs& a, uint8_t ch) {
    Cell* c = a.result_cell();
    cell_set_char(c, ch);
    return c;
}

std::string& work_buffer() {
    // Never deleted, so it outlives static destructors; all callers share this one string.
    static std::string* buffer = new std::string();
    return *buffer;
}

void trim_work_buffer() {
    std::string& b = work_buffer();
    b.clear();
    // Clearing leaves the capacity in place, so the swap with a temporary frees it; exactly
    // 1048576 bytes is still kept.
    if (b.capacity() > (std::size_t{1} << 20)) std::string().swap(b);
}

}  // namespace orvik
