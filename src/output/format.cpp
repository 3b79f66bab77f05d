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

namespace orvik {

namespace {

struct Spec {
    bool minus = false, plus = false, space = false, hash = false, zero = false;
    int width = 0;
    bool width_star = false;
    bool has_prec = false;
    bool prec_star = false;
    int prec = 0;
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

// Decimal digits at f[j], saturating at kFieldLimit.
int read_digits(std::string_view f, std::size_t& j) {
    long v = 0;
    while (j < f.size() && f[j] >= '0' && f[j] <= '9') {
        v = v * 10 + (f[j] - '0');
        if (v > kFieldLimit) v = kFieldLimit;
        ++j;
    }
    return static_cast<int>(v);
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

// Lays out one converted field: prefix (sign or 0x), `lead` zeros, then body_a,
// `mid` zeros and body_b, padded to the width with blanks, or with zeros behind
// the prefix when `zero_pad`.
void emit(std::string& out, const Spec& s, std::string_view prefix, std::size_t lead,
          std::string_view body_a, std::size_t mid, std::string_view body_b, bool zero_pad) {
    std::size_t content = prefix.size() + lead + body_a.size() + mid + body_b.size();
    std::size_t pad = static_cast<std::size_t>(s.width) > content ? s.width - content : 0;
    if (!s.minus && !zero_pad) out.append(pad, ' ');
    out.append(prefix.data(), prefix.size());
    if (!s.minus && zero_pad) out.append(pad, '0');
    out.append(lead, '0');
    out.append(body_a.data(), body_a.size());
    out.append(mid, '0');
    out.append(body_b.data(), body_b.size());
    if (s.minus) out.append(pad, ' ');
}

void format_integer(std::string& out, const Spec& s, bool negative, uint32_t mag, unsigned base,
                    bool upper, bool is_signed) {
    char digits[40];
    std::size_t n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    if (!(s.has_prec && s.prec == 0 && mag == 0)) {
        char rev[40];
        std::size_t r = 0;
        do {
            rev[r++] = set[mag % base];
            mag /= base;
        } while (mag != 0);
        while (r) digits[n++] = rev[--r];
    }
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
    emit(out, s, prefix, lead, std::string_view(digits, n), 0, {}, s.zero && !s.has_prec);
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
    int want = s.has_prec ? s.prec : 6;
    // A double has at most 1074 digits behind the point and 767 significant
    // digits, so beyond these precisions only zeros follow; they are added here.
    int limit = s.conv == 'f' ? 1100 : 800;
    int prec = want < limit ? want : limit;
    std::size_t extra = static_cast<std::size_t>(want - prec);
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

[[noreturn]] void fail(unsigned number) {
    report_error(number);
    // report_error does not return for these errors (it ends the program or
    // unwinds to `execute`).
    std::abort();
}

}  // namespace

void format_printf(const Cell* format, const Cell* const* args, int count, std::string& out) {
    if (count > 0 && !is_string_type(format->type)) fail(4160);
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
        if (next >= count) fail(4170);
        int stars = (s.width_star ? 1 : 0) + (s.prec_star ? 1 : 0);
        if (s.width_star) {
            int32_t w = cell_to_int(args[next++]);
            if (stars == 2 && next >= count) fail(4180);
            if (stars == 1 && next >= count) fail(4190);
            if (w < 0) {
                s.minus = true;
                s.width = w == INT32_MIN ? kFieldLimit : -w;
            } else {
                s.width = w;
            }
            if (s.width > kFieldLimit) s.width = kFieldLimit;
        }
        if (s.prec_star) {
            int32_t pr = cell_to_int(args[next++]);
            if (next >= count) fail(4190);
            if (pr < 0) s.has_prec = false;  // as if no precision was given
            else s.prec = pr > kFieldLimit ? kFieldLimit : pr;
        }
        const Cell* v = args[next++];
        switch (s.conv) {
            case 'd':
            case 'i': {
                int32_t x = cell_to_int(v);
                uint32_t mag = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
                format_integer(out, s, x < 0, mag, 10, false, true);
                break;
            }
            case 'o':
            case 'u':
            case 'x':
            case 'X':
            case 'p': {
                uint32_t x = static_cast<uint32_t>(cell_to_int(v));
                if (s.conv == 'p') s.hash = true;
                unsigned base = s.conv == 'o' ? 8 : s.conv == 'u' ? 10 : 16;
                format_integer(out, s, false, x, base, s.conv == 'X', false);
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
