// The string built-ins: measuring, cutting, padding, translating and
// rearranging text. Texts are length-counted and may hold NUL bytes, so all
// work goes through string_view lengths, never C-string calls. Results are
// built in the shared work buffer and copied out once.
#include "builtins/strings.h"

#include <algorithm>
#include <limits>

#include "builtins/args.h"
#include "driver/diag.h"
#include "values/vars.h"

namespace orvik {

// Text functions in two layers: workers that take views and either return a slice or fill `out`,
// and handlers that convert a call's arguments, pick defaults and wrap the outcome in a Cell. Many
// handlers pass the shared work buffer as `out` and finish through work_result; the case changes
// and srev write straight into a new result instead. State that outlives a call is the work
// buffer, the justify phase and these three hooks. With its hook unset, length gives 0, whereas
// replace on nonempty text and strim with a pattern report an error.
Cell* (*g_record_cell)() = nullptr;
bool (*g_pattern_first_match)(ValueRef* pattern, std::string_view text, std::size_t* start,
                              std::size_t* length) = nullptr;
std::string (*g_expand_expression)(std::string_view text) = nullptr;

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A position or count from the language (1-based, any 32-bit value) as an
// offset that is safe to compare with text sizes.
inline std::size_t clamp_size(int64_t v) { return v <= 0 ? 0 : static_cast<std::size_t>(v); }

// The result is taken before trim_work_buffer runs, while the buffer still holds the finished
// text.
Cell* work_result(BuiltinArgs& a) {
    Cell* r = text_result(a, work_buffer());
    trim_work_buffer();
    return r;
}

}  // namespace

// ---- the work itself -----------------------------------------------------------

std::string_view substr_view(std::string_view s, int64_t start, int64_t count) {
    // For "hello", start 2 and count 3 give first 1, avail 4 and the piece "ell". A start of -2
    // becomes offset 0, and the count stays 3, giving "hel".
    std::size_t first = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    if (s.empty() || first >= s.size()) return {};
    std::size_t avail = s.size() - first;
    // The sign is tested first, so the cast to unsigned only sees counts of 0 or more.
    std::size_t n = (count < 0 || static_cast<uint64_t>(count) > avail) ? avail
                                                                         : static_cast<std::size_t>(count);
    return s.substr(first, n);
}

// Only the ASCII letters change, whatever the locale; bytes above 127 pass through untouched.
void upper_text(std::string_view s, std::string& out) {
    out.assign(s.data(), s.size());
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

void lower_text(std::string_view s, std::string& out) {
    out.assign(s.data(), s.size());
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

std::string_view trim_leading_blanks(std::string_view s, bool longest) {
    std::size_t i = 0;
    if (longest) {
        while (i < s.size() && is_blank(s[i])) ++i;
    } else if (!s.empty() && is_blank(s[0])) {
        i = 1;
    }
    return s.substr(i);
}

std::string_view trim_trailing_blanks(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && is_blank(s[n - 1])) --n;
    return s.substr(0, n);
}

// Unlike its trailing counterpart this can empty the text: "xxx" without leading x is "", while
// trimming trailing x leaves "x".
std::string_view trim_leading_char(std::string_view s, unsigned char c) {
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) == c) ++i;
    return s.substr(i);
}

std::string_view trim_trailing_char(std::string_view s, unsigned char c) {
    std::size_t n = s.size();
    while (n > 1 && static_cast<unsigned char>(s[n - 1]) == c) --n;
    return s.substr(0, n);
}

// Builds a table for all 256 byte values, so each byte of s costs one lookup however long `from`
// is. "banana" with `from` "an" and `to` "ox" becomes "boxoxo".
void translate_text(std::string_view s, std::string_view to, std::string_view from,
                    std::string& out) {
    unsigned char map[256];
    // Starting from the identity leaves bytes that `from` does not mention unchanged.
    for (int k = 0; k < 256; ++k) map[k] = static_cast<unsigned char>(k);
    bool seen[256] = {};
    for (std::size_t i = 0; i < from.size(); ++i) {
        unsigned char f = static_cast<unsigned char>(from[i]);
        if (seen[f]) continue;  // the first occurrence decides
        seen[f] = true;
        // A skipped duplicate still uses up its index: with `from` "aab" and `to` "xy", a becomes
        // x, and b at index 2 lies past `to` and becomes a blank.
        map[f] = i < to.size() ? static_cast<unsigned char>(to[i]) : ' ';
    }
    out.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<char>(map[static_cast<unsigned char>(s[i])]);
}

void center_text(std::string_view s, int64_t width, unsigned char fill, std::string& out) {
    std::size_t w = clamp_size(width);
    if (s.size() >= w) {
        // A text that is too long keeps its first w bytes, and a width of 0 or less keeps none.
        out.assign(s.data(), w);
        return;
    }
    out.assign(w, static_cast<char>(fill));
    // The division rounds down, so an odd filler goes to the right: "abc" in width 6 gets one fill
    // character before it and two after.
    out.replace((w - s.size()) / 2, s.size(), s.data(), s.size());
}

void copies_text(std::string_view s, int64_t n, std::string& out) {
    out.clear();
    std::size_t times = clamp_size(n);
    if (times == 0 || s.empty()) return;
    std::size_t total;
    // The product is checked before any memory is requested, so a huge count ends in the
    // out-of-memory error and not in a wrapped, too small length.
    if (__builtin_mul_overflow(s.size(), times, &total) || total > out.max_size())
        report_error(E_NO_MEMORY);
    if (s.size() == 1) {
        out.assign(total, s[0]);
        return;
    }
    // With the full size reserved, the appends below copy from the string's own front without
    // moving it. "ab" five times grows through 2, 4, 8 and 10 bytes, the last step being cut to
    // what is still needed.
    out.reserve(total);
    out.append(s.data(), s.size());
    // Doubling keeps the number of copy calls logarithmic in n.
    while (out.size() < total) out.append(out.data(), std::min(out.size(), total - out.size()));
}

// "abcdef" with start 3 and n 2 gives "abef". A count that reaches past the end removes only what
// is there.
void deletec_text(std::string_view s, int64_t start, int64_t n, std::string& out) {
    if (n <= 0 || start <= 0 || static_cast<uint64_t>(start) > s.size()) {
        out.assign(s.data(), s.size());
        return;
    }
    std::size_t first = static_cast<std::size_t>(start - 1);
    std::size_t gone = std::min<std::size_t>(static_cast<std::size_t>(n), s.size() - first);
    out.assign(s.data(), first);
    out.append(s.substr(first + gone));
}

// Neither s nor t may be a view into `out`, because `out` is written while they are still being
// read. At position 2, "abc" and "X" give "aXbc"; at position 6 two blanks fill the hole, giving
// "abc  X".
void insert_text(std::string_view s, std::string_view t, int64_t pos, std::string& out) {
    std::size_t at = pos <= 1 ? 0 : static_cast<std::size_t>(pos - 1);
    // A position just behind the end is not padded: there s.substr(at) is valid and empty. Any
    // larger offset would make substr throw, so it is handled here.
    if (at > s.size()) {
        out.reserve(at + t.size());
        out.assign(s.data(), s.size());
        out.append(at - s.size(), ' ');
        out.append(t);
        return;
    }
    out.reserve(s.size() + t.size());
    out.assign(s.data(), at);
    out.append(t);
    out.append(s.substr(at));
}

void overlay_text(std::string_view s, std::string_view t, int64_t pos, std::string& out) {
    std::size_t at = pos <= 1 ? 0 : static_cast<std::size_t>(pos - 1);
    std::size_t end = at + t.size();
    out.reserve(std::max(s.size(), end));
    out.assign(s.data(), s.size());
    if (out.size() < end) out.resize(end, ' ');  // pads up to pos - 1 and makes room for t
    // Replaces exactly as many bytes as t has, so the tail of s stays in place: "abcdef" with "XY"
    // at position 3 becomes "abXYef".
    out.replace(at, t.size(), t.data(), t.size());
}

void remove_char(std::string_view s, unsigned char c, std::string& out) {
    out.clear();
    if (c == 0) {
        out.assign(s.data(), s.size());
        return;
    }
    out.reserve(s.size());
    for (char ch : s)
        if (static_cast<unsigned char>(ch) != c) out.push_back(ch);
}

void srange_text(unsigned from, unsigned to, std::string& out) {
    out.clear();
    if (to > 255) to = 255;
    if (from == 0 || from > to) return;
    // The counter is wider than a byte on purpose: an unsigned char would wrap from 255 to 0 and
    // the loop would never end.
    for (unsigned c = from; c <= to; ++c) out.push_back(static_cast<char>(c));
}

namespace {
int g_justify_phase = 0;
}  // namespace

int justify_phase() { return g_justify_phase; }
// Any nonzero value is stored as 1, since the gap formula in justify_words relies on the phase
// being 0 or 1.
void set_justify_phase(int phase) { g_justify_phase = phase ? 1 : 0; }

// Works in two passes: the first counts how many words fit, the second writes them and recomputes
// the share of fill left before each gap.
bool justify_words(const std::string_view* words, std::size_t nwords, int64_t count,
                   int64_t width, unsigned char fill, int phase, std::string& out) {
    out.clear();
    if (count <= 0 || width <= 0 || nwords == 0) return false;
    std::size_t w = static_cast<std::size_t>(width);
    // This goes by the requested count, not by how many words exist. A single word wider than the
    // line is cut by center_text, and the phase is left alone.
    if (count == 1) {
        center_text(words[0], width, fill, out);
        return false;
    }
    // Take words while they fit with one separator between each.
    std::size_t limit = std::min<std::size_t>(nwords, static_cast<uint64_t>(count));
    std::size_t k = 0, letters = 0;
    while (k < limit) {
        std::size_t need = letters + words[k].size() + k;  // k separators before word k+1
        // The first word that does not fit ends the choice; shorter words after it are not tried.
        if (need > w) break;
        letters += words[k].size();
        ++k;
    }
    if (k < 2) return false;
    out.reserve(w);
    // The fitting test leaves at least one fill character for each gap, so remaining never drops
    // below gaps and subtracting the phase cannot wrap.
    std::size_t remaining = w - letters;
    std::size_t gaps = k - 1;
    for (std::size_t i = 0; i < k; ++i) {
        if (i > 0) {
            // Phase 0 rounds the share down and phase 1 rounds it up. For "aa", "bb", "cc" in
            // width 11, 5 fill characters go to 2 gaps: phase 0 gives 2 then 3, phase 1 gives 3
            // then 2. The last gap takes whatever is left, which makes the line exactly w long.
            std::size_t gap = (remaining - static_cast<std::size_t>(phase)) / gaps +
                              static_cast<std::size_t>(phase);
            out.append(gap, static_cast<char>(fill));
            remaining -= gap;
            --gaps;
        }
        out.append(words[i]);
    }
    return true;
}

// ---- handlers --------------------------------------------------------------------

Cell* bi_length(BuiltinArgs& a) {
    const Cell* c = nullptr;
    if (a.count > 0)
        c = a.cell(0);
    else if (g_record_cell)
        c = g_record_cell();
    std::size_t n = 0;
    if (c) {
        // Text cells already store their length; other values are converted to text first and that
        // text is measured.
        if (is_string_type(c->type)) {
            n = c->v.s->len;
        } else {
            std::string scratch;
            n = cell_to_text(c, scratch).size();
        }
    }
    // The result is a 32-bit integer, so a longer text reports the largest such value rather than
    // a negative one.
    constexpr std::size_t kMax = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    return int_result(a, static_cast<int32_t>(std::min(n, kMax)));
}

namespace {

// The argument's text with the letters from `first` to `first + 25` moved by
// `shift`, written straight into the result's own new text.
Cell* case_result(BuiltinArgs& a, char first, int shift) {
    std::string scratch;
    const std::string_view s = arg_text(a, 0, scratch);
    if (s.empty()) return copy_text_result(a, s);
    Cell* c;
    // Supplies room for s.size() bytes and sets c to the result cell; the loop has to fill every
    // one of them.
    char* d = fresh_text_result(a, s.size(), &c);
    const unsigned char f = static_cast<unsigned char>(first);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(s[i]);
        // One unsigned comparison tests both ends of the range, because bytes below f wrap to
        // large values. With f 'a' (97), 'c' gives 2 and becomes 67, 'C', while 'Z' gives 249 and
        // is kept.
        d[i] = static_cast<char>(static_cast<unsigned char>(ch - f) < 26 ? ch + shift : ch);
    }
    return c;
}

}  // namespace

Cell* bi_strupr(BuiltinArgs& a) { return case_result(a, 'a', -32); }

Cell* bi_strlwr(BuiltinArgs& a) { return case_result(a, 'A', 32); }

Cell* bi_substr(BuiltinArgs& a) {
    int64_t count = -1;
    // A negative count given by the caller becomes 0, since -1 is reserved for an omitted count:
    // substr(s, 2, -1) is empty, but substr(s, 2) runs to the end.
    if (a.count > 2) count = std::max<int32_t>(arg_int(a, 2), 0);
    int64_t start = arg_int(a, 1);
    std::string scratch;
    const std::string_view whole = arg_text(a, 0, scratch);
    std::string_view piece = substr_view(whole, start, count);
    if (piece.size() == 1) return char_result(a, static_cast<uint8_t>(piece[0]));
    // The piece is a slice of whole, so equal sizes mean equal text, and the source cell can be
    // handed on along with it.
    if (piece.size() == whole.size()) return text_result_of(a, a.cell(0), piece);
    return copy_text_result(a, piece);
}

Cell* bi_srev(BuiltinArgs& a) {
    std::string scratch;
    const std::string_view s = arg_text(a, 0, scratch);
    if (s.empty()) return copy_text_result(a, s);
    Cell* c;
    char* d = fresh_text_result(a, s.size(), &c);
    for (std::size_t i = 0, n = s.size(); i < n; ++i) d[i] = s[n - 1 - i];
    return c;
}

namespace {

enum class TrimMode { None, Blanks, Char, Pattern };

// The argument's type selects the rule. A whole array, a regular expression or any text is a
// pattern, even text that looks like a number; a character strips its own run; a nonzero number
// strips blanks; zero and the remaining types strip nothing.
TrimMode trim_mode_of(const ValueRef* r) {
    const Cell* c = r->cell;
    if (r->subscripts == 0 && (c->depth != 0 || c->array != nullptr)) return TrimMode::Pattern;
    switch (c->type) {
        case VT_REGEX:
        case VT_STRING:
        case VT_INT_STRING:
        case VT_FLOAT_STRING: return TrimMode::Pattern;
        case VT_CHAR: return TrimMode::Char;
        case VT_INT:
        case VT_FLOAT: return cell_truth(c) ? TrimMode::Blanks : TrimMode::None;
        default: return TrimMode::None;
    }
}

// Removes the pattern's first match from `cur`; the result lives in the work buffer.
std::string_view cut_first_match(ValueRef* pattern, std::string_view cur) {
    if (!g_pattern_first_match) report_error(E_BAD_CALL_INTERNAL);
    std::size_t start = 0, length = 0;
    // An empty match removes nothing, and cur is returned as it came, not necessarily in the work
    // buffer.
    if (!g_pattern_first_match(pattern, cur, &start, &length) || length == 0) return cur;
    // Keeps the reported match inside cur, so that neither substr below can throw and the reserved
    // size cannot wrap.
    start = std::min(start, cur.size());
    length = std::min(length, cur.size() - start);
    // After a leading pattern cut, cur may itself be a view of the work buffer. Joining in a
    // separate string and swapping afterwards keeps that text readable until both halves are
    // copied; after the swap only the returned view may be used.
    std::string joined;
    joined.reserve(cur.size() - length);
    joined.append(cur.substr(0, start)).append(cur.substr(start + length));
    work_buffer().swap(joined);
    return work_buffer();
}

}  // namespace

Cell* bi_strim(BuiltinArgs& a) {
    TrimMode lead = a.count > 1 ? trim_mode_of(a.refs[1]) : TrimMode::Blanks;
    // strim(s) trims blanks at both ends, but strim(s, x) works on the front only; the end is then
    // touched only when a third argument asks for it.
    TrimMode trail = a.count > 2 ? trim_mode_of(a.refs[2])
                                 : (a.count == 2 ? TrimMode::None : TrimMode::Blanks);
    std::string scratch;
    std::string_view cur = arg_text(a, 0, scratch);
    switch (lead) {
        case TrimMode::Blanks:
            // LONGEST_EXP decides between removing the whole run of leading blanks and just the
            // first one. Trailing blanks do not depend on it.
            cur = trim_leading_blanks(cur, cell_truth(builtin_cell(V_LONGEST_EXP)));
            break;
        case TrimMode::Char: cur = trim_leading_char(cur, cell_to_char(a.cell(1))); break;
        case TrimMode::Pattern: cur = cut_first_match(a.refs[1], cur); break;
        case TrimMode::None: break;
    }
    switch (trail) {
        case TrimMode::Blanks: cur = trim_trailing_blanks(cur); break;
        case TrimMode::Char: cur = trim_trailing_char(cur, cell_to_char(a.cell(2))); break;
        case TrimMode::Pattern: cur = cut_first_match(a.refs[2], cur); break;
        case TrimMode::None: break;
    }
    // cur may point into scratch or the work buffer, so the result is built before the buffer is
    // trimmed.
    Cell* r = text_result_of(a, a.cell(0), cur);
    trim_work_buffer();
    return r;
}

Cell* bi_stran(BuiltinArgs& a) {
    // All three views are in use at once, and each may point into its own scratch string; sharing
    // one would let a later conversion overwrite an earlier text.
    std::string s1, s2, s3;
    std::string_view s = arg_text(a, 0, s1);
    std::string_view to =
        a.count > 1 ? arg_text(a, 1, s2) : cell_to_text(builtin_cell(V_TRANS_TO), s2);
    std::string_view from =
        a.count > 2 ? arg_text(a, 2, s3) : cell_to_text(builtin_cell(V_TRANS_FROM), s3);
    translate_text(s, to, from, work_buffer());
    return work_result(a);
}

Cell* bi_center(BuiltinArgs& a) {
    uint8_t fill = a.count > 2 ? arg_char(a, 2) : ' ';
    int32_t width = arg_int(a, 1);
    std::string scratch;
    center_text(arg_text(a, 0, scratch), width, fill, work_buffer());
    return work_result(a);
}

Cell* bi_copies(BuiltinArgs& a) {
    int32_t n = arg_int(a, 1);
    std::string scratch;
    copies_text(arg_text(a, 0, scratch), n, work_buffer());
    return work_result(a);
}

Cell* bi_deletec(BuiltinArgs& a) {
    int32_t n = arg_int(a, 2);
    int32_t start = arg_int(a, 1);
    std::string scratch;
    deletec_text(arg_text(a, 0, scratch), start, n, work_buffer());
    return work_result(a);
}

Cell* bi_insert(BuiltinArgs& a) {
    int32_t pos = arg_int(a, 2);
    std::string s1, s2;
    insert_text(arg_text(a, 0, s1), arg_text(a, 1, s2), pos, work_buffer());
    return work_result(a);
}

Cell* bi_overlay(BuiltinArgs& a) {
    int32_t pos = arg_int(a, 2);
    std::string s1, s2;
    overlay_text(arg_text(a, 0, s1), arg_text(a, 1, s2), pos, work_buffer());
    return work_result(a);
}

Cell* bi_remove(BuiltinArgs& a) {
    uint8_t c = arg_char(a, 1);
    std::string scratch;
    remove_char(arg_text(a, 0, scratch), c, work_buffer());
    return work_result(a);
}

Cell* bi_replace(BuiltinArgs& a) {
    std::string scratch;
    std::string_view s = arg_text(a, 0, scratch);
    // Empty text needs no expansion, so it returns before the hook is required.
    if (s.empty()) return text_result(a, {});
    if (!g_expand_expression) report_error(E_BAD_CALL_INTERNAL);
    return text_result(a, g_expand_expression(s));
}

Cell* bi_srange(BuiltinArgs& a) {
    srange_text(arg_char(a, 0), arg_char(a, 1), work_buffer());
    return work_result(a);
}

}  // namespace orvik
