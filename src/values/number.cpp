// Numbers in text: number_kind (blanks, one numeric form, blanks; the longest
// prefix wins, octal beats decimal on a tie), reading texts as numbers, and
// the whole integer of a double as digits or as its low bits.
#include "values/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace orvik {

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_octal(char c) { return c >= '0' && c <= '7'; }
inline bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline std::size_t skip_blanks(std::string_view t, std::size_t i) {
    while (i < t.size() && is_blank(t[i])) ++i;
    return i;
}

// Length of an exponent part at i ([DdEe][+-]?[0-9]{1,3}), or 0.
std::size_t exponent_len(std::string_view t, std::size_t i) {
    if (i >= t.size()) return 0;
    char c = t[i];
    if (c != 'e' && c != 'E' && c != 'd' && c != 'D') return 0;
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    // Three digits at most are taken, so "1e1234" matches as "1e123" and the 4 is left over as
    // following text.
    std::size_t k = j;
    while (k < t.size() && k - j < 3 && is_digit(t[k])) ++k;
    // An exponent letter without digits is no exponent: "1e+" reads as the integer 1 with length
    // 1.
    if (k == j) return 0;
    return k - i;
}

// Offsets count from the start of the scanned text. With kind 0 they stay zero, so callers test
// kind before cutting the form out.
struct Scan {
    int kind = 0;
    std::size_t start = 0;  // first character of the numeric form
    std::size_t end = 0;    // end of the numeric form (before trailing blanks)
    std::size_t len = 0;    // whole match including blanks
};

// Tries the forms from the same first nonblank character and lets offer keep the longest. "0178"
// is offered as octal "017" first, then as decimal "0178", which is longer and wins; "017" stays
// octal because the decimal form only ties.
Scan scan_number(std::string_view t) {
    Scan best;
    std::size_t s = skip_blanks(t, 0);
    if (s >= t.size()) return best;
    auto offer = [&](int kind, std::size_t end) {
        // Trailing blanks count toward the length compared but not toward end: "12 " has end 2 and
        // len 3.
        std::size_t total = skip_blanks(t, end);
        // Longer wins; on equal length the earlier-listed form (octal before
        // decimal) keeps its place.
        if (total > best.len || (total == best.len && best.kind == 10 && kind == 8)) {
            best.kind = kind;
            best.start = s;
            best.end = end;
            best.len = total;
        }
    };
    std::size_t i = s;
    // Unsigned forms: hexadecimal and octal.
    if (t[i] == '0' && i + 1 < t.size()) {
        // The prefix needs a hex digit after it, so "0x" alone reads as decimal 0. A signed text
        // never gets here, as its first character is the sign: "-0x1F" matches only "-0".
        if ((t[i + 1] == 'x' || t[i + 1] == 'X') && i + 2 < t.size() && is_hex(t[i + 2])) {
            std::size_t j = i + 2;
            while (j < t.size() && is_hex(t[j])) ++j;
            offer(16, j);
        }
        if (is_octal(t[i + 1])) {
            std::size_t j = i + 1;
            while (j < t.size() && is_octal(t[j])) ++j;
            offer(8, j);
        }
    }
    // Signed decimal forms.
    std::size_t j = i;
    if (t[j] == '+' || t[j] == '-') ++j;
    std::size_t digits = j;
    while (digits < t.size() && is_digit(t[digits])) ++digits;
    bool have_int = digits > j;
    if (have_int) {
        offer(10, digits);
        if (std::size_t e = exponent_len(t, digits)) offer(2, digits + e);
    }
    if (digits < t.size() && t[digits] == '.') {
        std::size_t f = digits + 1;
        while (f < t.size() && is_digit(t[f])) ++f;
        // One side of the point must have digits: "5." and ".5" are fractions, "." and "-." are
        // not numbers.
        if (have_int || f > digits + 1) {
            offer(1, f);
            if (std::size_t e = exponent_len(t, f)) offer(2, f + e);
        }
    }
    return best;
}

// Powers of ten up to 1e22 are exact in a double (5^22 is below 2^53), which the single division
// in read_plain depends on.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

// The result is filled in only at the end, so each early return hands back kind 0 and sends the
// caller to scan_number. Text after the number is allowed: "12abc" gives 12.
PlainNumber read_plain(std::string_view t) {
    PlainNumber r;
    const char* p = t.data();
    const std::size_t n = t.size();
    std::size_t i = 0;
    while (i < n && is_blank(p[i])) ++i;
    bool neg = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) neg = p[i++] == '-';
    const std::size_t d0 = i;
    uint64_t m = 0;
    int digits = 0;
    while (i < n && is_digit(p[i])) {
        // Nineteen digits stay below 2^64, so m cannot wrap. Leading zeros count too; a longer
        // text is left to the full scanner.
        if (++digits > 19) return r;
        m = m * 10 + static_cast<uint64_t>(p[i++] - '0');
    }
    const std::size_t int_digits = i - d0;
    int frac = 0;
    bool point = false;
    if (i < n && p[i] == '.') {
        point = true;
        ++i;
        while (i < n && is_digit(p[i])) {
            if (++digits > 19) return r;
            m = m * 10 + static_cast<uint64_t>(p[i++] - '0');
            ++frac;
        }
    }
    if (digits == 0) return r;
    if (i < n) {
        char c = p[i];
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D') return r;
        if (!point && p[d0] == '0' && (c == 'x' || c == 'X')) return r;  // a base prefix
    }
    // Without a point, a leading 0 before more digits is an octal form.
    if (!point && int_digits > 1 && p[d0] == '0') return r;
    // Both operands exact and one correctly rounded division: the nearest
    // double, as the full conversion gives.
    if (m > (uint64_t{1} << 53) || frac > 22) return r;
    // For "12.75", m is 1275 and frac is 2, so d becomes 1275 / 100.
    double d = static_cast<double>(m);
    if (frac) d /= kExactTens[frac];
    r.d = neg ? -d : d;
    r.kind = point ? 1 : 10;
    // The negative range reaches one further: "-2147483648" fits, while "2147483648" keeps kind 10
    // and its value in d with fits false. The negation runs in 64 bits because 2147483648 has no
    // positive int32_t.
    if (!point && m <= (neg ? 2147483648ull : 2147483647ull)) {
        r.fits = true;
        r.i = neg ? static_cast<int32_t>(-static_cast<int64_t>(m)) : static_cast<int32_t>(m);
    }
    return r;
}

int number_kind(std::string_view text, std::size_t* matched) {
    Scan s = scan_number(text);
    if (matched) *matched = s.len;
    return s.kind;
}

static uint64_t accumulate(std::string_view digits, int base, bool* too_big) {
    uint64_t v = 0;
    *too_big = false;
    for (char c : digits) {
        int d = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // The cap is low enough that one more step, even in base 16, stays within 64 bits, and
        // high enough that a further digit lands above it again. Values between 32 bits and the
        // cap do not set too_big, so callers compare v as well.
        if (v > 0xFFFFFFFFull * 16) {  // keep going without overflowing 64 bits
            *too_big = true;
            v = 0xFFFFFFFFull * 16;
        }
    }
    return v;
}

// The digits of an integer form and its sign.
static std::string_view integer_digits(std::string_view text, int kind, bool* negative) {
    // The kind passed in must be the one number_kind gives for this text, since it decides how
    // much prefix is cut: "0x1F" leaves "1F", "017" leaves "17". A text without a number gives no
    // digits, which accumulate turns into 0.
    Scan s = scan_number(text);
    *negative = false;
    std::string_view f = text.substr(s.start, s.end - s.start);
    if (s.kind == 0 || f.empty()) return {};
    if (kind == 16) return f.substr(2);
    if (kind == 8) return f.substr(1);
    if (f[0] == '+' || f[0] == '-') {
        *negative = f[0] == '-';
        f.remove_prefix(1);
    }
    // A kind-2 text read as an integer reads only its integer digits.
    std::size_t n = 0;
    while (n < f.size() && is_digit(f[n])) ++n;
    return f.substr(0, n);
}

int32_t read_integer(std::string_view text, int kind, bool* overflow) {
    if (kind == 10) {
        PlainNumber p = read_plain(text);
        // A plain integer that does not fit goes on to the slower path, which saturates and
        // reports the overflow.
        if (p.kind == 10 && p.fits) {
            if (overflow) *overflow = false;
            return p.i;
        }
    }
    bool neg, big;
    std::string_view d = integer_digits(text, kind, &neg);
    uint64_t v = accumulate(d, kind, &big);
    bool over = big || (neg ? v > 2147483648ull : v > 2147483647ull);
    if (overflow) *overflow = over;
    if (over) return neg ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    return neg ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

bool integer_fits(std::string_view text, int kind) {
    bool over = false;
    read_integer(text, kind, &over);
    return !over;
}

// The whole value of an unsigned octal or hexadecimal form: exact while it
// fits 64 bits, the nearest double when it is even longer.
static double unsigned_as_double(std::string_view digits, int base) {
    uint64_t v = 0;
    std::size_t k = 0;
    for (; k < digits.size(); ++k) {
        char c = digits[k];
        uint64_t d = static_cast<uint64_t>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        // Tests whether the next digit would overflow before adding it. On break, k still points
        // at that digit, and the loop below continues from it in doubles.
        if (v > (UINT64_MAX - d) / static_cast<uint64_t>(base)) break;
        v = v * static_cast<uint64_t>(base) + d;
    }
    double r = static_cast<double>(v);
    for (; k < digits.size(); ++k) {
        char c = digits[k];
        r = r * base + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return r;
}

uint32_t read_unsigned(std::string_view text, int kind) {
    bool neg, big;
    std::string_view d = integer_digits(text, kind, &neg);
    uint64_t v = accumulate(d, kind, &big);
    // The magnitude saturates, so "5000000000" gives 4294967295; only the sign wraps, so "-1" also
    // gives 4294967295.
    if (big || v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    uint32_t u = static_cast<uint32_t>(v);
    return neg ? 0u - u : u;
}

double read_double(std::string_view text) {
    PlainNumber p = read_plain(text);
    // For kind 10, d is valid even when fits is false, so "3000000000" is answered here.
    if (p.kind) return p.d;
    Scan s = scan_number(text);
    if (s.kind == 0) return 0.0;
    if (s.kind == 16 || s.kind == 8) {
        bool neg;
        return unsigned_as_double(integer_digits(text, s.kind, &neg), s.kind);
    }
    std::string_view form = text.substr(s.start, s.end - s.start);
    // std::from_chars does not accept a leading plus sign.
    if (!form.empty() && form[0] == '+') form.remove_prefix(1);
    if (form.find_first_of("dD") == std::string_view::npos) {
        // The common case: an exactly rounded conversion without a copy.
        double d = 0.0;
        auto r = std::from_chars(form.data(), form.data() + form.size(), d);
        // A result out of range, such as "1e999", is not returned here but goes to strtod, which
        // gives infinity.
        if (r.ec == std::errc() && r.ptr == form.data() + form.size()) return d;
    }
    // strtod needs a terminated string, and the view may be followed by more text; the copy also
    // lets D become e.
    std::string buf(form);
    for (char& c : buf)
        if (c == 'd' || c == 'D') c = 'e';
    return std::strtod(buf.c_str(), nullptr);
}

Number read_number(std::string_view text) {
    PlainNumber p = read_plain(text);
    if (p.kind == 1) return {true, 0, p.d};
    if (p.kind == 10 && p.fits) return {false, p.i, 0.0};
    int k = number_kind(text);
    switch (k) {
        case 1:
        case 2:
            return {true, 0, read_double(text)};
        case 8:
        case 10:
        case 16: {
            // An integer text beyond 32 bits keeps its value as a double.
            bool over = false;
            int32_t i = read_integer(text, k, &over);
            if (over) return {true, 0, read_double(text)};
            return {false, i, 0.0};
        }
        default:
            return {false, 0, 0.0};
    }
}

// Truncation comes first, so 2147483647.5 is still inside and 2147483648.0 is not. Infinities
// count as beyond.
bool beyond_int32(double d) { return std::trunc(d) < -2147483648.0 || std::trunc(d) > 2147483647.0; }

static std::string u64_digits(uint64_t u, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[64];
    char* p = buf + sizeof buf;
    // The loop runs at least once, so zero gives "0" rather than an empty text.
    do {
        *--p = set[u % base];
        u /= base;
    } while (u);
    return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

std::string whole_digits(double d, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    d = std::trunc(std::fabs(d));
    if (!std::isfinite(d)) return out;
    if (d < 18446744073709551616.0) return u64_digits(static_cast<uint64_t>(d), base, upper);
    // Beyond 64 bits: limbs of 32 bits, least significant first. A double's
    // integer is its 53-bit mantissa shifted left, so 1024 bits hold any.
    int e = 0;
    // frexp gives a fraction in [0.5, 1), so m is a whole 53-bit number and d equals m * 2^shift.
    // From 2^64 up, e is at least 65 and shift at least 12, never negative.
    uint64_t m = static_cast<uint64_t>(std::ldexp(std::frexp(d, &e), 53));
    int shift = e - 53;
    // The shifted mantissa spans at most 53 + 31 = 84 bits, hence three limbs above the shift / 32
    // empty ones.
    std::vector<uint32_t> limbs(static_cast<std::size_t>(shift / 32 + 3), 0);
    unsigned __int128 wide = static_cast<unsigned __int128>(m) << (shift % 32);
    for (std::size_t k = static_cast<std::size_t>(shift / 32); wide; ++k, wide >>= 32)
        limbs[k] = static_cast<uint32_t>(wide);
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    // Each pass divides the whole number by base, from the top limb down, and the remainder is the
    // next digit. Digits come out lowest first, so the result is reversed at the end.
    do {
        uint64_t rem = 0;
        for (std::size_t k = limbs.size(); k-- > 0;) {
            uint64_t cur = (rem << 32) | limbs[k];
            limbs[k] = static_cast<uint32_t>(cur / base);
            rem = cur % base;
        }
        out.push_back(set[rem]);
        while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    } while (!limbs.empty());
    return std::string(out.rbegin(), out.rend());
}

std::string integer_conversion_digits(double d, char conv, bool* negative) {
    const unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    const bool upper = conv == 'X';
    *negative = false;
    // For example, -1 under x gives sixteen f digits and no minus sign. Below -2^63 the sign and
    // magnitude are used instead.
    if (conv != 'd' && conv != 'i' && d < 0 && std::trunc(d) >= -9223372036854775808.0)
        return u64_digits(static_cast<uint64_t>(static_cast<int64_t>(std::trunc(d))), base, upper);
    *negative = std::trunc(d) < 0;
    return whole_digits(d, base, upper);
}

int32_t double_low_bits(double d) {
    double t = std::trunc(d);
    // Written as a negated range test so that NaN takes this branch too; converting such values to
    // int64_t would be undefined.
    if (!(t > -9223372036854775808.0 && t < 9223372036854775808.0)) return double_to_int(d);
    // 3232235777 comes back as -1062731519, the same 32 bits, where double_to_int would saturate.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t))));
}

int32_t double_to_int(double d) {
    // NaN must be caught first: it fails both limit tests below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

}  // namespace orvik
