// The printf engine: the format is taken apart one conversion at a time and
// every conversion is written here from its parsed parts. Only a floating
// conversion reaches the C library, with a format built from checked pieces
// and a bounded precision; widths and long zero runs are padded here.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/diag.h"
#include "output/output.h"
#include "platform/limits.h"
#include "values/number.h"

namespace orvik {

namespace {

struct Spec {
    bool minus = false, plus = false, space = false, hash = false, zero = false;
    std::size_t width = 0;
    bool width_star = false;
    bool has_prec = false;
    bool prec_star = false;
    std::size_t prec = 0;
    char conv = 0;
};

bool is_conversion(char c) {
    switch (c) {
        case 'i': case 'd': case 'e': case 'E': case 'f': case 'g': case 'G':
        case 'o': case 'u': case 'x': case 'X': case 'c': case 's': case 'n': case 'p':
            return true;
        default:
            return false;
    }
}

// Decimal digits at f[j]. A number past what any memory holds stays at
// SIZE_MAX, which the layout then refuses as exhausted memory.
std::size_t read_digits(std::string_view f, std::size_t& j) {
    std::size_t v = 0;
    while (j < f.size() && f[j] >= '0' && f[j] <= '9') {
        std::size_t d = static_cast<std::size_t>(f[j] - '0');
        v = v > (SIZE_MAX - d) / 10 ? SIZE_MAX : v * 10 + d;
        ++j;
    }
    return v;
}

// The conversion that starts at f[i] == '%': flags, width (digits or '*'),
// precision ('.' then digits or '*'), size letters h, l, L, and the letter.
// Returns the index behind it, or 0 when no conversion starts here.
std::size_t parse_spec(std::string_view f, std::size_t i, Spec& s) {
    std::size_t j = i + 1;
    for (; j < f.size(); ++j) {
        char c = f[j];
        if (c == '-') s.minus = true;
        else if (c == '+') s.plus = true;
        else if (c == ' ') s.space = true;
        else if (c == '#') s.hash = true;
        else if (c == '0') s.zero = true;  // a leading 0 of the width
        else break;
    }
    if (j < f.size() && f[j] == '*') {
        s.width_star = true;
        ++j;
    } else {
        s.width = read_digits(f, j);
    }
    if (j < f.size() && f[j] == '.') {
        ++j;
        s.has_prec = true;
        if (j < f.size() && f[j] == '*') {
            s.prec_star = true;
            ++j;
        } else {
            s.prec = read_digits(f, j);
        }
    }
    // Every integer conversion prints the full 32-bit value, so the size
    // letters change nothing.
    while (j < f.size() && (f[j] == 'h' || f[j] == 'l' || f[j] == 'L')) ++j;
    if (j >= f.size() || !is_conversion(f[j])) return 0;
    s.conv = f[j];
    return j + 1;
}

// Literal text with every "%%" reduced to "%".
void append_literal(std::string& out, std::string_view t) {
    std::size_t k = 0;
    while (k < t.size()) {
        std::size_t p = t.find('%', k);
        if (p == std::string_view::npos) {
            out.append(t.data() + k, t.size() - k);
            return;
        }
        out.append(t.data() + k, p + 1 - k);
        k = p + 1;
        if (k < t.size() && t[k] == '%') ++k;
    }
}

// A result of `total` bytes that no memory can hold is error 6000. The
// machine's size is asked once, and only for a field that could pass it.
__attribute__((noinline)) void check_room(const std::string& out, std::size_t total) {
    static const std::size_t memory = physical_memory();
    if (total > memory || total > out.max_size()) report_error(E_NO_MEMORY);
}

// Lays out one converted field: prefix (sign or 0x), `lead` zeros, then body_a,
// `mid` zeros and body_b, padded to the width with blanks, or with zeros behind
// the prefix when `zero_pad`.
void emit(std::string& out, const Spec& s, std::string_view prefix, std::size_t lead,
          std::string_view body_a, std::size_t mid, std::string_view body_b, bool zero_pad) {
    std::size_t content = prefix.size() + lead + body_a.size() + mid + body_b.size();
    std::size_t pad = s.width > content ? s.width - content : 0;
    // Widths and precisions are not limited: a field is made as long as
    // asked, and one that no memory can hold is exhausted memory (error
    // 6000), never a shorter field. Sizes are summed without wrapping.
    std::size_t total = 0;
    if (__builtin_add_overflow(lead, mid, &total) || __builtin_add_overflow(total, pad, &total) ||
        __builtin_add_overflow(total, out.size() + prefix.size() + body_a.size() + body_b.size(), &total))
        report_error(E_NO_MEMORY);
    if (total > (std::size_t{1} << 28)) [[unlikely]]
        check_room(out, total);
    if (!s.minus && !zero_pad) out.append(pad, ' ');
    out.append(prefix.data(), prefix.size());
    if (!s.minus && zero_pad) out.append(pad, '0');
    out.append(lead, '0');
    out.append(body_a.data(), body_a.size());
    out.append(mid, '0');
    out.append(body_b.data(), body_b.size());
    if (s.minus) out.append(pad, ' ');
}

// An integer conversion from the magnitude's digits in `base` ("0" for zero).
void format_integer(std::string& out, const Spec& s, bool negative, std::string_view digits,
                    unsigned base, bool upper, bool is_signed) {
    // A zero precision writes no digit for the value 0.
    if (s.has_prec && s.prec == 0 && digits == "0") digits = {};
    const std::size_t n = digits.size();
    bool nonzero = n > 1 || (n == 1 && digits[0] != '0');
    std::size_t lead = s.has_prec && static_cast<std::size_t>(s.prec) > n ? s.prec - n : 0;
    if (base == 8 && s.hash && lead == 0 && (n == 0 || digits[0] != '0')) lead = 1;
    std::string_view prefix;
    if (is_signed) {
        if (negative) prefix = "-";
        else if (s.plus) prefix = "+";
        else if (s.space) prefix = " ";
    } else if (base == 16 && s.hash && nonzero) {
        prefix = upper ? "0X" : "0x";
    }
    emit(out, s, prefix, lead, digits, 0, {}, s.zero && !s.has_prec);
}

// The digits of a 32-bit magnitude; `buf` holds at least 11 characters.
std::string_view small_digits(char* buf, uint32_t mag, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* end = buf + 11;
    char* p = end;
    do {
        *--p = set[mag % base];
        mag /= base;
    } while (mag != 0);
    return std::string_view(p, static_cast<std::size_t>(end - p));
}

// %d %i %o %u %x %X of a float whose integer part lies outside 32 bits: its
// whole integer value. An unsigned conversion of a negative value shows its
// 64-bit two's complement while it has one, else a sign and the magnitude;
// an infinity is written as inf.
void format_wide_integer(std::string& out, const Spec& s, double d) {
    const bool is_signed = s.conv == 'd' || s.conv == 'i';
    const unsigned base = s.conv == 'o' ? 8 : (s.conv == 'd' || s.conv == 'i' || s.conv == 'u') ? 10 : 16;
    const bool upper = s.conv == 'X';
    if (std::isinf(d)) {
        std::string_view prefix = d < 0 ? "-" : s.plus ? "+" : s.space ? " " : "";
        emit(out, s, prefix, 0, "inf", 0, {}, false);
        return;
    }
    bool negative;
    std::string digits = integer_conversion_digits(d, s.conv, &negative);
    format_integer(out, s, negative, digits, base, upper, is_signed || negative);
}

// The digits of a floating conversion without flags or width: %.Nf, %.Ne or
// %.Ng, exactly as the C library writes them. Returns the length.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::size_t float_digits(char* buf, std::size_t size, char conv, bool hash, int prec, double d) {
    char lower = static_cast<char>(conv | 0x20);
    if (!hash) {
        // The shortest-path conversion gives the same text several times faster.
        auto form = lower == 'f' ? std::chars_format::fixed
                    : lower == 'e' ? std::chars_format::scientific
                                   : std::chars_format::general;
        auto r = std::to_chars(buf, buf + size, d, form, prec);
        if (r.ec == std::errc()) {
            std::size_t n = static_cast<std::size_t>(r.ptr - buf);
            if (conv != lower)
                for (std::size_t k = 0; k < n; ++k)
                    if (buf[k] >= 'a' && buf[k] <= 'z') buf[k] = static_cast<char>(buf[k] - 32);
            return n;
        }
    }
    // '#' keeps the point and the trailing zeros: the C library's own form,
    // from a format made of checked parts only.
    const char with_hash[] = {'%', '#', '.', '*', conv, '\0'};
    const char plain[] = {'%', '.', '*', conv, '\0'};
    int n = std::snprintf(buf, size, hash ? with_hash : plain, prec, d);
    if (n < 0) return 0;
    return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}
#pragma GCC diagnostic pop

void format_float(std::string& out, const Spec& s, double d) {
    std::size_t want = s.has_prec ? s.prec : 6;
    // A double has at most 1074 digits behind the point and 767 significant
    // digits, so beyond these precisions only zeros follow; they are added here.
    std::size_t limit = s.conv == 'f' ? 1100 : 800;
    int prec = static_cast<int>(want < limit ? want : limit);
    std::size_t extra = want - static_cast<std::size_t>(prec);
    char buf[1600];
    std::string_view text(buf, float_digits(buf, sizeof buf, s.conv, s.hash, prec, d));
    std::string_view prefix;
    if (!text.empty() && text[0] == '-') {
        prefix = text.substr(0, 1);
        text.remove_prefix(1);
    } else if (s.plus) {
        prefix = "+";
    } else if (s.space) {
        prefix = " ";
    }
    bool finite = std::isfinite(d);
    // %g drops trailing zeros unless '#' keeps them.
    bool zeros_kept = s.conv == 'f' || s.conv == 'e' || s.conv == 'E' || s.hash;
    if (!finite || !zeros_kept) extra = 0;
    // The zeros go behind the last digit: before the exponent when there is one.
    std::size_t cut = text.size();
    std::size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos) cut = e;
    emit(out, s, prefix, 0, text.substr(0, cut), extra, text.substr(cut), s.zero && finite);
}

// Integers, characters, integer texts and the empty value always fit 32
// bits; any other value may be a float beyond them.
bool fits_int32(const Cell* c) {
    return c->type == VT_INT || c->type == VT_INT_STRING || c->type == VT_CHAR || c->type == VT_EMPTY;
}

// The magnitude of a '*' argument and its sign. A float beyond 32 bits keeps
// its whole value, so the field is as wide as asked (or refused), never cut
// to 2^31; past what a size holds it is SIZE_MAX.
std::size_t star_value(const Cell* c, bool* negative) {
    if (fits_int32(c)) {
        int32_t v = cell_to_int(c);
        *negative = v < 0;
        return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    }
    double d = std::trunc(cell_to_double(c));
    *negative = d < 0;
    d = std::fabs(d);
    if (std::isnan(d)) return 0;
    return d >= 18446744073709551616.0 ? SIZE_MAX : static_cast<std::size_t>(d);
}

[[noreturn]] void fail(unsigned number) {
    report_error(number);
    // report_error does not return for these errors (it ends the program or
    // unwinds to `execute`).
    std::abort();
}

}  // namespace

void format_printf(const Cell* format, const Cell* const* args, int count, std::string& out) {
    if (count > 0 && !is_string_type(format->type)) fail(E_PRINTF_NEEDS_FORMAT);
    std::string fscratch;
    std::string_view f = cell_to_text(format, fscratch);
    std::string scratch;
    int next = 0;
    std::size_t lit = 0;  // start of literal text not yet written
    std::size_t i = 0;
    while (i < f.size()) {
        std::size_t p = f.find('%', i);
        if (p == std::string_view::npos) break;
        if (p + 1 < f.size() && f[p + 1] == '%') {
            i = p + 2;
            continue;
        }
        Spec s;
        std::size_t end = parse_spec(f, p, s);
        if (end == 0) {
            i = p + 1;  // a lone '%' is literal text
            continue;
        }
        append_literal(out, f.substr(lit, p - lit));
        lit = i = end;
        if (next >= count) fail(E_FORMAT_NO_ARGUMENT);
        int stars = (s.width_star ? 1 : 0) + (s.prec_star ? 1 : 0);
        if (s.width_star) {
            bool negative;
            std::size_t w = star_value(args[next++], &negative);
            if (stars == 2 && next >= count) fail(E_FORMAT_ENDS_AT_WIDTH_STAR);
            if (stars == 1 && next >= count) fail(E_FORMAT_ENDS_AT_LAST_STAR);
            // A negative width is the '-' flag and the magnitude.
            if (negative) s.minus = true;
            s.width = w;
        }
        if (s.prec_star) {
            bool negative;
            std::size_t pr = star_value(args[next++], &negative);
            if (next >= count) fail(E_FORMAT_ENDS_AT_LAST_STAR);
            if (negative) s.has_prec = false;  // as if no precision was given
            else s.prec = pr;
        }
        const Cell* v = args[next++];
        char small[11];
        switch (s.conv) {
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                if (!fits_int32(v)) {
                    double d = cell_to_double(v);
                    if (beyond_int32(d)) {
                        format_wide_integer(out, s, d);
                        break;
                    }
                }
                int32_t x = cell_to_int(v);
                if (s.conv == 'd' || s.conv == 'i') {
                    uint32_t mag = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
                    format_integer(out, s, x < 0, small_digits(small, mag, 10, false), 10, false, true);
                    break;
                }
                unsigned base = s.conv == 'o' ? 8 : s.conv == 'u' ? 10 : 16;
                format_integer(out, s, false, small_digits(small, static_cast<uint32_t>(x), base, s.conv == 'X'),
                               base, s.conv == 'X', false);
                break;
            }
            case 'p': {
                // The value in hex, as a 32-bit integer.
                s.hash = true;
                format_integer(out, s, false, small_digits(small, static_cast<uint32_t>(cell_to_int(v)), 16, false),
                               16, false, false);
                break;
            }
            case 'c': {
                char ch = static_cast<char>(cell_to_char(v));
                emit(out, s, {}, 0, std::string_view(&ch, 1), 0, {}, false);
                break;
            }
            case 's': {
                std::string_view t = cell_to_text(v, scratch);
                if (s.has_prec && static_cast<std::size_t>(s.prec) < t.size()) t = t.substr(0, s.prec);
                emit(out, s, {}, 0, t, 0, {}, false);
                break;
            }
            case 'n':
                break;  // takes its argument and writes nothing
            default:
                format_float(out, s, cell_to_double(v));
                break;
        }
    }
    append_literal(out, f.substr(lit));
}

}  // namespace orvik
