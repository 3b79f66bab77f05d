// Conversions between value types, truth, comparison, and the CONVFMT/OFMT
// rule for writing doubles as text.
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "values/cell.h"
#include "values/consts.h"
#include "values/number.h"
#include "values/vars.h"

namespace orvik {

// Reads a Cell's value as an integer, double, character, text or truth value, compares two Cells,
// and writes doubles as text through a printf format. The conversions switch on the type code; a
// regular-expression constant is first replaced by its source text, which is empty when its index
// lies outside the table. cell_compare picks one common type for both sides and then relies on
// these conversions. Doubles turn into text in format_number, under CONVFMT for ordinary
// conversion and OFMT for print. Only cell_classify and cell_numberize modify the Cell they are
// given.
static std::string_view regex_source(const Cell* c) {
    if (c->v.index < g_regex_constants.size()) return g_regex_constants.text(c->v.index)->view();
    return {};
}

void cell_classify(Cell* c) {
    if (!is_string_type(c->type)) return;
    if (const uint8_t ty = quick_text_type(c->v.s->data, c->v.s->len)) {
        c->type = ty;
        return;
    }
    int k = number_kind(c->text());
    // An integer beyond signed 32 bits (a timestamp in milliseconds, a byte
    // count) reads as a float-looking text, so it keeps its value.
    if (k == 8 || k == 10 || k == 16) c->type = integer_fits(c->text(), k) ? VT_INT_STRING : VT_FLOAT_STRING;
    else c->type = (k == 1 || k == 2) ? VT_FLOAT_STRING : VT_STRING;
}

// A character gives its byte code, so '7' becomes 55 here, whereas cell_numberize turns it into 7.
// Types without a case, such as an empty Cell, give 0.
int32_t cell_to_int(const Cell* c) {
    switch (c->type) {
        case VT_REGEX: return double_to_int(read_double(regex_source(c)));
        case VT_STRING:
        case VT_INT_STRING: {
            Number n = read_number(c->text());
            return n.is_float ? double_to_int(n.d) : n.i;
        }
        case VT_FLOAT_STRING: return double_to_int(read_double(c->text()));
        case VT_CHAR: return c->v.c;
        case VT_INT: return c->v.i;
        case VT_FLOAT: return double_to_int(c->v.d);
        default: return 0;
    }
}

double cell_to_double(const Cell* c) {
    switch (c->type) {
        case VT_REGEX: return read_double(regex_source(c));
        case VT_STRING:
        case VT_INT_STRING: {
            Number n = read_number(c->text());
            return n.is_float ? n.d : static_cast<double>(n.i);
        }
        case VT_FLOAT_STRING: return read_double(c->text());
        case VT_CHAR: return c->v.c;
        case VT_INT: return c->v.i;
        case VT_FLOAT: return c->v.d;
        default: return 0.0;
    }
}

uint8_t cell_to_char(const Cell* c) {
    switch (c->type) {
        case VT_REGEX: {
            std::string_view s = regex_source(c);
            return s.empty() ? 0 : static_cast<uint8_t>(s[0]);
        }
        case VT_STRING:
        case VT_INT_STRING:
        case VT_FLOAT_STRING: return c->v.s->len ? static_cast<uint8_t>(c->v.s->data[0]) : 0;
        case VT_CHAR: return c->v.c;
        case VT_INT: return static_cast<uint8_t>(c->v.i & 0xFF);
        // The low 8 bits of the whole integer, also beyond 32 bits.
        case VT_FLOAT: return static_cast<uint8_t>(double_low_bits(c->v.d) & 0xFF);
        default: return 0;
    }
}

static void append_int(std::string& out, int32_t v) {
    // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room and
    // its error code needs no test.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// The view lasts only while both the Cell's value and `scratch` stay unchanged. Two values held at
// once need two scratch strings, as in cell_compare.
std::string_view cell_to_text(const Cell* c, std::string& scratch) {
    switch (c->type) {
        case VT_REGEX: return regex_source(c);
        case VT_STRING:
        case VT_INT_STRING:
        case VT_FLOAT_STRING: return c->text();
        case VT_CHAR:
            scratch.assign(1, static_cast<char>(c->v.c));
            return scratch;
        case VT_INT:
            scratch.clear();
            append_int(scratch, c->v.i);
            return scratch;
        case VT_FLOAT:
            scratch = format_number(c->v.d, builtin_cell(V_CONVFMT));
            return scratch;
        default: return {};
    }
}

int cell_numberize(Cell* c) {
    switch (c->type) {
        case VT_EMPTY:
            cell_set_int(c, 0);
            return VT_INT;
        case VT_INT_STRING: {
            std::string_view t = c->text();
            PlainNumber p = read_plain(t);
            if (p.kind == 10 && p.fits) {
                cell_set_int(c, p.i);
                return VT_INT;
            }
            int k = number_kind(t);
            bool over = false;
            int32_t v = read_integer(t, k ? k : 10, &over);
            if (over) {
                // Classifying never gives such a text this type; should one
                // get it anyway, it keeps its value as a float-looking text.
                cell_set_float(c, read_double(t));
                return VT_FLOAT;
            }
            cell_set_int(c, v);
            return VT_INT;
        }
        case VT_FLOAT_STRING: {
            double d = read_double(c->text());
            cell_set_float(c, d);
            return VT_FLOAT;
        }
        case VT_CHAR:
            if (c->v.c >= '0' && c->v.c <= '9') {
                cell_set_int(c, c->v.c - '0');
                return VT_INT;
            }
            return 0;
        case VT_REGEX:
        case VT_STRING: {
            std::string_view t = c->type == VT_REGEX ? regex_source(c) : c->text();
            int k = number_kind(t);
            if (k) {
                // An integer form is read once; beyond 32 bits it is a float.
                bool over = k == 1 || k == 2;
                const int32_t v = over ? 0 : read_integer(t, k, &over);
                if (over) {
                    cell_set_float(c, read_double(t));
                    return VT_FLOAT;
                }
                cell_set_int(c, v);
                return VT_INT;
            }
            cell_drop_string(c);  // an owned non-numeric text goes; a static one stays
            return 0;
        }
        default: return 0;
    }
}

// Texts count by length alone, so the text "0" is true while the integer 0 is false.
bool cell_truth(const Cell* c) {
    switch (c->type) {
        case VT_REGEX: return true;
        case VT_STRING:
        case VT_INT_STRING:
        case VT_FLOAT_STRING: return c->v.s->len != 0;
        case VT_CHAR: return c->v.c != 0;
        case VT_INT: return c->v.i != 0;
        case VT_FLOAT: return c->v.d != 0.0;
        default: return false;
    }
}

// Folds the ASCII letters only, independent of the locale; bytes above 127 pass unchanged.
static inline unsigned char fold(unsigned char ch) {
    return (ch >= 'A' && ch <= 'Z') ? static_cast<unsigned char>(ch + 32) : ch;
}

// Bytes compare as unsigned, so those above 127 sort after ASCII. When one text is a prefix of the
// other the shorter sorts first: "ab" before "abc".
static int compare_text(std::string_view a, std::string_view b, bool ignore_case) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (ignore_case) {
            x = fold(x);
            y = fold(y);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The numeric order of the type codes drives the choice: if the lower code is a regular expression
// or plain string, both sides compare as text. The plain string "10" against the integer 9 is thus
// "10" against "9" and sorts before it, but as VT_INT_STRING it compares as 10 against 9 and sorts
// after.
int cell_compare(const Cell* a, const Cell* b, bool equality) {
    int ta = a->type, tb = b->type;
    int hi = ta > tb ? ta : tb;
    int lo = ta < tb ? ta : tb;
    // An empty Cell takes on the other side's type, reading as "" against a text and as 0 against
    // a number. Two empty Cells compare as integers and are equal.
    if (lo == 0) lo = hi;
    if (hi == 0) hi = lo = VT_INT;
    bool ignore_case = cell_truth(builtin_cell(V_IGNORECASE));
    if (lo == VT_REGEX || lo == VT_STRING) {
        // Comparing indexes avoids the texts, but that works only when case matters: constants
        // differing just in case have different indexes.
        if (!ignore_case && equality && ta == VT_REGEX && tb == VT_REGEX)
            return a->v.index == b->v.index ? 0 : (a->v.index < b->v.index ? -1 : 1);
        std::string s1, s2;
        std::string_view x = cell_to_text(a, s1);
        std::string_view y = cell_to_text(b, s2);
        return compare_text(x, y, ignore_case);
    }
    int as = hi;
    if (hi == VT_INT_STRING) as = VT_INT;
    if (hi == VT_FLOAT_STRING) as = VT_FLOAT;
    // A float or a float-looking text on either side compares in doubles, so
    // a field holding 2.5 is above the integer 2.
    if (ta == VT_FLOAT || tb == VT_FLOAT || ta == VT_FLOAT_STRING || tb == VT_FLOAT_STRING)
        as = VT_FLOAT;
    // A character against an integer does not come here: VT_INT is the higher code, so 'A' equals
    // 65 on the integer path below.
    if (as == VT_CHAR) {
        unsigned char x = cell_to_char(a), y = cell_to_char(b);
        if (ignore_case) {
            x = fold(x);
            y = fold(y);
        }
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    if (as == VT_FLOAT) {
        double x = cell_to_double(a), y = cell_to_double(b);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    int32_t x = cell_to_int(a), y = cell_to_int(b);
    return x == y ? 0 : (x < y ? -1 : 1);
}

// ---- number formats ------------------------------------------------------------

std::string format_setting_text(const Cell* c) {
    std::string scratch;
    // A format variable that itself holds a double is written with a fixed format. Going through
    // cell_to_text would call format_number, which asks for the CONVFMT text again, without end
    // when CONVFMT is the double.
    if (c->type == VT_FLOAT) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6g", c->v.d);
        return buf;
    }
    return std::string(cell_to_text(c, scratch));
}

// A format is used only when it holds exactly one conversion and that
// conversion ends the text; "%%" is literal. Anything else could read
// arguments that are not there.
static bool single_trailing_conversion(const std::string& f) {
    int conversions = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            ++i;
            continue;
        }
        // Steps over flags, width, precision and one length letter, leaving j on the conversion
        // letter. For "%5.2f" j stops at 4, and 4 + 1 is the size, so it counts. "%*d" fails
        // because the star is not skipped, which matters as it would read an extra argument.
        std::size_t j = i + 1;
        while (j < f.size() && std::strchr("-+ #0", f[j])) ++j;
        while (j < f.size() && f[j] >= '0' && f[j] <= '9') ++j;
        if (j < f.size() && f[j] == '.') {
            ++j;
            while (j < f.size() && f[j] >= '0' && f[j] <= '9') ++j;
        }
        if (j < f.size() && (f[j] == 'l' || f[j] == 'h')) ++j;
        if (j + 1 != f.size()) return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

static std::string vformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string vformat(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    char buf[128];
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string out;
    if (n < 0) {
        va_end(ap2);
        return out;
    }
    if (static_cast<std::size_t>(n) < sizeof buf) {
        out.assign(buf, static_cast<std::size_t>(n));
    } else {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(ap2);
    return out;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// An integer format (one trailing conversion, no size letter) applied to a
// double whose integer part lies outside 32 bits: the whole integer, as printf
// writes it. Within 64 bits the C library formats it with an "ll" size; an
// unsigned conversion of a negative value then shows its two's complement.
// Beyond, the digits are laid out in the format's width.
static std::string format_whole(double d, std::string f, bool is_signed) {
    const char conv = f.back();
    if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        f.insert(f.size() - 1, "ll");
        long long v = static_cast<long long>(d);
        if (is_signed) return vformat(f.c_str(), v);
        return vformat(f.c_str(), static_cast<unsigned long long>(v));
    }
    bool negative = d < 0;
    std::string text = std::isfinite(d) ? integer_conversion_digits(d, conv, &negative) : "inf";
    if (negative) text.insert(text.begin(), '-');
    const std::size_t at = f.rfind('%');  // the trailing conversion; "%%" before it stays literal
    std::size_t j = at + 1;
    bool left = false;
    while (j < f.size() && std::strchr("-+ #0", f[j])) left |= f[j++] == '-';
    std::size_t w = j;
    while (w < f.size() && f[w] >= '0' && f[w] <= '9') ++w;
    std::string layout = f.substr(0, at) + (left ? "%-" : "%") + f.substr(j, w - j) + "s";
    return vformat(layout.c_str(), text.c_str());
}

std::string format_number(double d, const Cell* format_var) {
    std::string f = format_setting_text(format_var);
    char last = f.empty() ? '\0' : f.back();
    bool modified = f.size() >= 2 && f[f.size() - 2] == 'h';
    if (last && std::strchr("feEgG", last) && single_trailing_conversion(f) && !modified)
        return vformat(f.c_str(), d);
    if (last && std::strchr("idouxX", last) && single_trailing_conversion(f)) {
        // Integer formats always get the whole 32-bit value (with or without
        // an `l` before the letter), never just its low 16 bits; a value
        // beyond 32 bits gets its whole integer.
        int32_t v = double_to_int(d);
        bool is_signed = last == 'i' || last == 'd';
        if (f.size() >= 2 && (f[f.size() - 2] == 'h' || f[f.size() - 2] == 'l')) f.erase(f.size() - 2, 1);
        if (beyond_int32(d)) return format_whole(d, f, is_signed);
        if (is_signed) return vformat(f.c_str(), static_cast<int>(v));
        return vformat(f.c_str(), static_cast<unsigned>(static_cast<uint32_t>(v)));
    }
    return vformat("%.6g", d);
}
#pragma GCC diagnostic pop

std::string format_for_print(double d) { return format_number(d, builtin_cell(V_OFMT)); }

std::string regex_text(const Cell* c, bool* was_constant) {
    if (was_constant) *was_constant = c->type == VT_REGEX;
    std::string scratch;
    std::string t(cell_to_text(c, scratch));
    // A number's point and plus sign would otherwise act as regular-expression operators. The text
    // 1.5e+10 becomes 1\.5e\+10.
    if (c->type == VT_FLOAT_STRING || c->type == VT_FLOAT) {
        std::size_t dot = t.find('.');
        if (dot != std::string::npos) t.insert(dot, 1, '\\');
        // Searched after the first insertion, so the position already accounts for the added
        // backslash.
        std::size_t plus = t.find('+');
        if (plus != std::string::npos) t.insert(plus, 1, '\\');
    }
    return t;
}

}  // namespace orvik
