// The handlers of print, fprint, putc, fputc, append, close, printf, fprintf
// and sprintf: they pick their stream by name, write through its buffer and
// return the counts and values the language defines.
#include <charconv>
#include <climits>
#include <string>
#include <vector>

#include "driver/diag.h"
#include "output/output.h"
#include "values/vars.h"

namespace orvik {

namespace {

// A missing argument reads as an empty value (the compiler checks the counts;
// this only keeps a handler safe when called otherwise).
const Cell* arg(const BuiltinArgs& a, int i) {
    static const Cell empty{};
    return i < a.count ? a.refs[i]->cell : &empty;
}

Cell* int_result(BuiltinArgs& a, std::size_t v) {
    Cell* r = a.result_cell();
    cell_set_int(r, v > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v));
    return r;
}

std::size_t write_int(OutputStream* s, int32_t v) {
    char buf[12];
    char* end = buf + sizeof buf;
    char* p = end;
    uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m);
    if (v < 0) *--p = '-';
    std::size_t n = static_cast<std::size_t>(end - p);
    output_write(s, p, n);
    return n;
}

// One value as print writes it; returns the number of characters.
std::size_t write_value(OutputStream* s, const Cell* c) {
    switch (c->type) {
        case VT_STRING:
        case VT_INT_STRING:
        case VT_FLOAT_STRING: {
            std::string_view t = c->text();
            output_write(s, t);
            return t.size();
        }
        case VT_INT: return write_int(s, c->v.i);
        case VT_FLOAT: {
            // The usual OFMT, without the general rule's copies of the format.
            const Cell* ofmt = builtin_cell(V_OFMT);
            if (is_string_type(ofmt->type) && ofmt->text() == "%.6g") {
                char buf[32];
                auto r = std::to_chars(buf, buf + sizeof buf, c->v.d, std::chars_format::general, 6);
                std::size_t n = static_cast<std::size_t>(r.ptr - buf);
                output_write(s, buf, n);
                return n;
            }
            std::string t = format_for_print(c->v.d);
            output_write(s, t);
            return t.size();
        }
        default: {
            std::string scratch;
            std::string_view t = cell_to_text(c, scratch);
            output_write(s, t);
            return t.size();
        }
    }
}

// Values from `first` on, separated by OFS ($0 when there are none), then ORS.
std::size_t print_values(OutputStream* s, const BuiltinArgs& a, int first) {
    std::size_t n = 0;
    if (first >= a.count) {
        std::string_view rec = g_record_text ? g_record_text() : std::string_view{};
        output_write(s, rec);
        n = rec.size();
    } else {
        std::string ofs_scratch;
        std::string_view ofs = cell_to_text(builtin_cell(V_OFS), ofs_scratch);
        for (int i = first; i < a.count; ++i) {
            if (i > first) {
                output_write(s, ofs);
                n += ofs.size();
            }
            n += write_value(s, a.refs[i]->cell);
        }
    }
    // ORS: a text is written as it is, a one-byte one (the usual newline)
    // without a copy call when the buffer has the room.
    const Cell* ors = builtin_cell(V_ORS);
    if (is_string_type(ors->type)) {
        const StrRep* t = ors->v.s;
        if (t->len == 1 && s->len != 0 && s->len < s->cap)
            s->buf[s->len++] = t->data[0];
        else
            output_write(s, t->data, t->len);
    } else {
        std::string ors_scratch;
        output_write(s, cell_to_text(ors, ors_scratch));
    }
    output_end(s);
    return n;
}

OutputStream* named_stream(const Cell* name, OutputMode mode) {
    std::string scratch;
    return select_output(cell_to_text(name, scratch), mode);
}

Cell* put_char(BuiltinArgs& a, OutputStream* s, const Cell* c) {
    char ch = static_cast<char>(cell_to_char(c));
    output_write(s, &ch, 1);
    output_end(s);
    Cell* r = a.result_cell();
    cell_set_char(r, static_cast<uint8_t>(ch));
    return r;
}

// Formats arguments first..count-1 (the format and its values) into `out`.
void format_args(const BuiltinArgs& a, int first, std::string& out) {
    static std::vector<const Cell*> values;
    values.clear();
    for (int i = first + 1; i < a.count; ++i) values.push_back(a.refs[i]->cell);
    format_printf(arg(a, first), values.data(), static_cast<int>(values.size()), out);
}

std::string& format_buffer() {
    static std::string* b = new std::string();
    b->clear();
    if (b->capacity() > (1u << 20)) b->shrink_to_fit();  // after a huge result
    return *b;
}

}  // namespace

void echo_output(std::string_view bytes) {
    OutputStream* s = stdout_stream();
    output_write(s, bytes);
    output_end(s);
}

Cell* bi_print(BuiltinArgs& a) { return int_result(a, print_values(stdout_stream(), a, 0)); }

Cell* bi_fprint(BuiltinArgs& a) {
    OutputStream* s = named_stream(arg(a, 0), OutputMode::Write);
    return int_result(a, s ? print_values(s, a, 1) : 0);
}

Cell* bi_putc(BuiltinArgs& a) { return put_char(a, stdout_stream(), arg(a, 0)); }

Cell* bi_fputc(BuiltinArgs& a) {
    OutputStream* s = named_stream(arg(a, 1), OutputMode::Write);
    if (!s) return int_result(a, 0);
    return put_char(a, s, arg(a, 0));
}

Cell* bi_append(BuiltinArgs& a) {
    OutputStream* s = named_stream(arg(a, 0), OutputMode::Append);
    return int_result(a, s ? 1 : 0);
}

Cell* bi_close(BuiltinArgs& a) {
    std::string scratch;
    std::string_view name = cell_to_text(arg(a, 0), scratch);
    int r = close_output(name);
    if (r < 0) {
        if (g_close_input && g_close_input(name)) {
            r = 1;
        } else {
            report_error(E_CLOSE_NOT_OPEN, name);
            r = 0;
        }
    }
    return int_result(a, static_cast<std::size_t>(r));
}

Cell* bi_printf(BuiltinArgs& a) {
    std::string& out = format_buffer();
    format_args(a, 0, out);
    OutputStream* s = stdout_stream();
    output_write(s, out);
    output_end(s);
    return int_result(a, out.size());
}

Cell* bi_fprintf(BuiltinArgs& a) {
    std::string& out = format_buffer();
    format_args(a, 1, out);  // a bad format is reported before the file is opened
    OutputStream* s = named_stream(arg(a, 0), OutputMode::Write);
    if (!s) return int_result(a, 0);
    output_write(s, out);
    output_end(s);
    return int_result(a, out.size());
}

Cell* bi_sprintf(BuiltinArgs& a) {
    std::string& out = format_buffer();
    format_args(a, 0, out);
    Cell* r = a.result_cell();
    cell_set_str(r, str_new(out.data(), out.size()));
    return r;
}

}  // namespace orvik
