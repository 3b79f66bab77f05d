// match, sub, gsub, index, split and resetre over the regular-expression
// engine: values converted to compiled expressions (cached where the value
// allows), the substitution loop that evaluates its replacement once per
// match, the replacement specials, and field splitting of any text.
#include "builtins/substitute.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "builtins/args.h"
#include "builtins/strings.h"
#include "driver/diag.h"
#include "values/array.h"
#include "values/consts.h"
#include "values/number.h"
#include "values/reference.h"
#include "values/vars.h"

namespace orvik {

void (*g_note_last_match)(const MatchResult& m, std::string_view subject, bool on_record) = nullptr;
void (*g_value_assigned)(Cell* c) = nullptr;
std::string_view (*g_record_view)() = nullptr;
void (*g_store_record)(std::string_view text) = nullptr;
int (*g_run_control)() = nullptr;
int (*g_reset_group_lists)() = nullptr;

// ---- values used as expressions ----------------------------------------------------

namespace {

struct ArrayTexts {
    std::vector<ExpressionText> list;
    std::vector<std::string> subscripts;
};

void collect_element(Cell* e, void* ctx) {
    ArrayTexts* t = static_cast<ArrayTexts*>(ctx);
    std::string scratch;
    ExpressionText x;
    x.text = std::string(cell_to_text(e, scratch));
    x.accept = static_cast<uint32_t>(t->list.size() + 1);
    t->list.push_back(std::move(x));
    t->subscripts.push_back(array_subscript_text(e));
}

CompiledRegex* convert(Cell* c, bool whole, bool* owned) {
    *owned = false;
    if (whole) {
        if (!c->regex_cache) {
            ArrayTexts texts;
            array_walk(c, collect_element, &texts);
            ListSupplier supplier(texts.list);
            CompiledRegex* re = compile_regex_list(supplier);
            if (!re) return nullptr;
            re->source_subscripts = std::move(texts.subscripts);
            retain_regex(re);  // the array's cache is its holder
            c->regex_cache = re;
        }
        return c->regex_cache;
    }
    if (c->type == VT_REGEX) {
        uint16_t index = c->v.index;
        if (index >= g_regex_constants.size()) return nullptr;
        if (g_regex_compiled.size() < g_regex_constants.size())
            g_regex_compiled.resize(g_regex_constants.size(), nullptr);
        CompiledRegex*& slot = g_regex_compiled[index];
        if (!slot) slot = compile_regex(g_regex_constants.text(index)->view());
        return slot;
    }
    CompiledRegex* re = shared_regex(regex_text(c));
    *owned = re != nullptr;
    return re;
}

}  // namespace

CompiledRegex* value_regex(Cell* c, bool whole, bool* owned) {
    CompiledRegex* re = convert(c, whole, owned);
    if (!re) report_error(E_BAD_REGEX);
    return re;
}

CompiledRegex* cell_regex_hook(Cell* c, bool* owned) { return convert(c, c->depth != 0, owned); }

RegexArg::RegexArg(Cell* c, bool whole) : cell_(c), whole_(whole) {
    bool owned = false;
    CompiledRegex* re = value_regex(c, whole, &owned);
    if (owned) owned_ = re;
    initial_ = re;
}

RegexArg::~RegexArg() {
    if (owned_) release_regex(owned_);
}

CompiledRegex& RegexArg::get() {
    if (owned_) return *owned_;
    bool owned = false;
    CompiledRegex* re = value_regex(cell_, whole_, &owned);
    // The value changed under us into one compiled per use: keep that one.
    if (owned) owned_ = re;
    return *re;
}

MatchFlags current_match_flags(bool track_groups) {
    MatchFlags f;
    f.longest = cell_truth(builtin_cell(V_LONGEST_EXP));
    f.ignore_case = cell_truth(builtin_cell(V_IGNORECASE));
    f.track_groups = track_groups;
    return f;
}

// ---- replacement specials -------------------------------------------------------------

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || is_digit(c); }

std::size_t run_of(std::string_view r, std::size_t j, bool (*pred)(char)) {
    std::size_t k = j;
    while (k < r.size() && pred(r[k])) ++k;
    return k - j;
}
bool is_zero(char c) { return c == '0'; }

unsigned digits_value(std::string_view d) {
    unsigned v = 0;
    for (char c : d) v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 1000u);
    return v;
}

// A special that starts with "$$".
struct Dollar {
    enum Kind { Whole, Group, Literal, Variable } kind = Literal;
    std::size_t length = 0;
    unsigned depth = 0, index = 0;
    std::string_view name;
};

// Recognises the special at r[i] (where "$$" stands); false when none does.
// Of "$$0..." (the whole match) and "$$d.ii" (a group) the longer wins, the
// whole match when both are as long.
bool parse_dollar(std::string_view r, std::size_t i, Dollar& d) {
    std::size_t j = i + 2;
    if (j < r.size() && r[j] == '{') {
        std::size_t k = j + 1;
        if (k >= r.size() || !ident_start(r[k])) return false;
        k += run_of(r, k, ident_char);
        if (k >= r.size() || r[k] != '}') return false;
        d.kind = Dollar::Variable;
        d.name = r.substr(j + 1, k - j - 1);
        d.length = k + 1 - i;
        return true;
    }
    std::size_t digits = run_of(r, j, is_digit);
    if (digits == 0) return false;
    std::size_t zeros = run_of(r, j, is_zero);

    // Zeros, optionally '.' and more zeros: the whole match.
    std::size_t whole_len = zeros;
    if (zeros > 0 && zeros == digits && j + zeros < r.size() && r[j + zeros] == '.') {
        std::size_t z = run_of(r, j + zeros + 1, is_zero);
        if (z > 0) whole_len += 1 + z;
    }
    // One digit after any zeros, optionally '.' and at most two significant digits.
    std::size_t first_len = std::min(zeros + 1, digits);
    std::size_t group_len = first_len;
    unsigned depth = digits_value(r.substr(j, first_len)), index = 0;
    if (first_len == digits && j + first_len < r.size() && r[j + first_len] == '.') {
        std::size_t p = j + first_len + 1;
        std::size_t d2 = run_of(r, p, is_digit);
        if (d2 > 0) {
            std::size_t second_len = std::min(run_of(r, p, is_zero) + 2, d2);
            group_len += 1 + second_len;
            index = digits_value(r.substr(p, second_len));
        }
    }
    if (whole_len >= group_len) {
        d.kind = Dollar::Whole;
        d.length = 2 + whole_len;
        return true;
    }
    d.length = 2 + group_len;
    if (depth == 0 && index != 0) depth = 1;
    if (index == 0 && depth != 0) index = 1;
    if (depth > 7 || index > 31)
        d.kind = Dollar::Literal;
    else if (depth == 0)
        d.kind = Dollar::Whole;
    else
        d.kind = Dollar::Group;
    d.depth = depth;
    d.index = index;
    return true;
}

std::string_view part_of(const MatchResult& m, std::string_view subject, unsigned depth,
                         unsigned index) {
    std::optional<GroupPosition> p = group_position(m, depth, index);
    if (!p) return {};
    std::size_t start = std::min(m.offset + p->start, subject.size());
    return subject.substr(start, std::min(p->length, subject.size() - start));
}

// Every "\&" and "\$$0" from out[from] on loses its backslash, in place (each
// decision looks only at bytes not yet rewritten).
void drop_escapes(std::string& out, std::size_t from) {
    const std::size_t n = out.size();
    std::size_t w = from;
    for (std::size_t k = from; k < n; ++k) {
        char c = out[k];
        if (c == '\\' && k + 1 < n &&
            (out[k + 1] == '&' || (k + 3 < n && out[k + 1] == '$' && out[k + 2] == '$' && out[k + 3] == '0')))
            continue;
        out[w++] = c;
    }
    out.resize(w);
}

}  // namespace

void group_of_value(std::string_view text, unsigned* depth, unsigned* index) {
    *depth = *index = 0;
    std::size_t matched = 0;
    int kind = number_kind(text, &matched);
    if (kind == 0 || matched != text.size()) return;
    if (kind == 8 || kind == 10 || kind == 16) {
        int32_t n = read_integer(text, kind);
        if (n <= 0) return;
        *depth = 1;
        *index = n > 31 ? 31u : static_cast<unsigned>(n);
        return;
    }
    // The digits as written; an exponent is first written out in full.
    std::string fixed;
    if (text.find_first_of("eEdD") != std::string_view::npos) {
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, read_double(text), std::chars_format::fixed);
        if (r.ec != std::errc()) return;
        fixed.assign(buf, r.ptr);
        text = fixed;
    }
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '+')) ++i;
    if (i < text.size() && text[i] == '-') return;
    unsigned e = 0;
    while (i < text.size() && is_digit(text[i])) e = std::min(e * 10 + static_cast<unsigned>(text[i++] - '0'), 1000u);
    unsigned g = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (int k = 0; k < 2; ++k) {
            unsigned digit = 0;
            if (i < text.size() && is_digit(text[i])) digit = static_cast<unsigned>(text[i++] - '0');
            g = g * 10 + digit;
        }
    }
    if (e != 0 && g == 0) g = 1;
    if (g != 0 && e == 0) e = 1;
    *depth = std::min(e, 7u);
    *index = std::min(g, 31u);
}

namespace {

// Bytes a short copy may move at once: the result buffer keeps this much room
// beyond what it is asked for, so such a copy may write past its piece.
constexpr std::size_t kCopySlack = 16;

// A replacement text cut into its pieces once: plain runs of the text and the
// specials, in order. A $${var} piece is looked up at each use; when the
// name is unknown its own text stays.
struct ReplacementPiece {
    enum Kind : uint8_t { Text, Whole, Group, Variable } kind = Text;
    uint8_t depth = 0, index = 0;
    uint32_t from = 0, length = 0;          // the piece's bytes in the text
    uint32_t name_from = 0, name_length = 0;  // Variable: the name
};

struct ParsedReplacement {
    std::string text;
    std::vector<ReplacementPiece> pieces;
    bool inserts = false;    // some piece is a special
    bool backslash = false;  // the text holds a backslash
    bool plain = false;      // only text and whole-match pieces, no backslash
    uint32_t text_bytes = 0;   // plain: bytes of the text pieces
    uint32_t whole_count = 0;  // plain: number of whole-match pieces
    bool short_texts = false;  // every text piece fits one kCopySlack block
    // The text followed by kCopySlack zero bytes: a short piece is copied
    // from here as one fixed-size block.
    std::string padded;
};

void parse_replacement(std::string_view r, ParsedReplacement& p) {
    p.text.assign(r);
    p.padded.assign(r);
    p.padded.append(kCopySlack, '\0');
    p.pieces.clear();
    p.backslash = r.find('\\') != std::string_view::npos;
    std::size_t lit = 0;  // start of the plain run not yet recorded
    std::size_t backslashes = 0;
    std::size_t i = 0;
    auto take = [&](ReplacementPiece piece, std::size_t length) {
        if (i > lit) {
            ReplacementPiece t;
            t.from = static_cast<uint32_t>(lit);
            t.length = static_cast<uint32_t>(i - lit);
            p.pieces.push_back(t);
        }
        piece.from = static_cast<uint32_t>(i);
        piece.length = static_cast<uint32_t>(length);
        p.pieces.push_back(piece);
        i += length;
        lit = i;
    };
    while (i < r.size()) {
        char c = r[i];
        if (c == '\\') {
            ++backslashes;
            ++i;
            continue;
        }
        bool live = backslashes % 2 == 0;
        backslashes = 0;
        ReplacementPiece piece;
        if (live && c == '&') {
            piece.kind = ReplacementPiece::Whole;
            take(piece, 1);
            continue;
        }
        Dollar d;
        if (live && c == '$' && i + 1 < r.size() && r[i + 1] == '$' && parse_dollar(r, i, d)) {
            switch (d.kind) {
                case Dollar::Whole:
                    piece.kind = ReplacementPiece::Whole;
                    take(piece, d.length);
                    continue;
                case Dollar::Group:
                    piece.kind = ReplacementPiece::Group;
                    piece.depth = static_cast<uint8_t>(d.depth);
                    piece.index = static_cast<uint8_t>(d.index);
                    take(piece, d.length);
                    continue;
                case Dollar::Literal: i += d.length; continue;
                case Dollar::Variable:
                    piece.kind = ReplacementPiece::Variable;
                    piece.name_from = static_cast<uint32_t>(d.name.data() - r.data());
                    piece.name_length = static_cast<uint32_t>(d.name.size());
                    take(piece, d.length);
                    continue;
            }
        }
        ++i;
    }
    if (r.size() > lit) {
        ReplacementPiece t;
        t.from = static_cast<uint32_t>(lit);
        t.length = static_cast<uint32_t>(r.size() - lit);
        p.pieces.push_back(t);
    }
    p.inserts = false;
    p.plain = !p.backslash;
    p.text_bytes = p.whole_count = 0;
    p.short_texts = true;
    for (const ReplacementPiece& piece : p.pieces) {
        if (piece.kind == ReplacementPiece::Text && piece.length > kCopySlack) p.short_texts = false;
        if (piece.kind != ReplacementPiece::Text) p.inserts = true;
        if (piece.kind == ReplacementPiece::Text) p.text_bytes += piece.length;
        else if (piece.kind == ReplacementPiece::Whole) ++p.whole_count;
        else p.plain = false;
    }
}

// a == b for the short replacement texts compared here, without a library call.
inline bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The pieces of `r`, parsed again only when the text differs from the last one.
const ParsedReplacement& parsed_replacement(std::string_view r) {
    static ParsedReplacement* last = new ParsedReplacement;
    if (last->pieces.empty() || !same_bytes(last->text, r)) parse_replacement(r, *last);
    return *last;
}

void expand_parsed(const ParsedReplacement& p, const MatchResult& m, std::string_view subject,
                   std::string& out) {
    if (!p.inserts && !p.backslash) {
        out.append(p.text);
        return;
    }
    std::size_t at = std::min(m.offset, subject.size());
    std::string_view matched = subject.substr(at, std::min(m.length, subject.size() - at));
    // Expanded straight into `out`; the escapes are dropped from that part
    // after, when it holds a backslash at all.
    const std::size_t begin = out.size();
    bool backslash = p.backslash;
    auto insert = [&](std::string_view v) {
        if (!backslash && !v.empty() && std::memchr(v.data(), '\\', v.size())) backslash = true;
        out.append(v);
    };
    const std::string_view text(p.text);
    for (const ReplacementPiece& piece : p.pieces) {
        switch (piece.kind) {
            case ReplacementPiece::Text: out.append(text.substr(piece.from, piece.length)); break;
            case ReplacementPiece::Whole: insert(matched); break;
            case ReplacementPiece::Group: insert(part_of(m, subject, piece.depth, piece.index)); break;
            case ReplacementPiece::Variable: {
                std::string value;
                if (!lookup_named_expression(text.substr(piece.name_from, piece.name_length), name_source(),
                                             false, value)) {
                    out.append(text.substr(piece.from, piece.length));  // an unknown name stays as it is
                    break;
                }
                unsigned depth, index;
                group_of_value(value, &depth, &index);
                insert(part_of(m, subject, depth, index));
                break;
            }
        }
    }
    if (backslash) drop_escapes(out, begin);
}

}  // namespace

void expand_replacement(std::string_view r, const MatchResult& m, std::string_view subject,
                        std::string& out) {
    expand_parsed(parsed_replacement(r), m, subject, out);
}

// ---- splitting and searching --------------------------------------------------------

void split_text(std::string_view text, CompiledRegex& re, const MatchFlags& flags,
                std::vector<std::string_view>& fields) {
    fields.clear();
    MatchResult m;
    // The next separator at or after `from`; an empty match right at `from`
    // is passed over, so every step moves on.
    auto next = [&](std::size_t from, std::size_t& start, std::size_t& length) {
        while (from <= text.size()) {
            if (!search_string(re, text, from, flags, m)) return false;
            if (m.length == 0 && m.offset == from) {
                ++from;
                continue;
            }
            start = m.offset;
            length = m.length;
            return true;
        }
        return false;
    };
    std::size_t pos = 0, start = 0, length = 0;
    bool found = next(0, start, length);
    if (found && start == 0) {
        pos = length;
        found = pos < text.size() && next(pos, start, length);
    }
    while (pos < text.size()) {
        if (!found) {
            fields.push_back(text.substr(pos));
            break;
        }
        fields.push_back(text.substr(pos, start - pos));
        pos = start + length;
        found = pos < text.size() && next(pos, start, length);
    }
}

namespace {

// Separators found without the engine, each giving exactly the engine's
// matches: the default field separator (runs of the blanks {_z}, or one blank
// under LONGEST_EXP off) and plain texts, which the engine searches as
// strings too.
struct PlainSeparator {
    enum Kind { None, BlankRun, Blank, Bytes } kind = None;
    std::string_view bytes;
};

struct BlankTable {
    bool t[256] = {};
    constexpr BlankTable() {
        for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = true;
    }
};
constexpr BlankTable kBlank;

// The first blank at or after i (n when none). Every blank is below 0x21, so
// eight bytes at a time are tested for a byte below 0x21 (the lowest byte
// flagged is always a true one) before the table decides.
std::size_t next_blank(const unsigned char* p, std::size_t i, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            uint64_t m = (w - kOnes * 0x21) & ~w & kHighs;
            if (!m) {
                i += 8;
                continue;
            }
            std::size_t k = i + static_cast<std::size_t>(std::countr_zero(m) >> 3);
            if (kBlank.t[p[k]]) return k;
            i = k + 1;
        }
    }
    while (i < n && !kBlank.t[p[i]]) ++i;
    return i;
}

bool has_letter(std::string_view t) {
    for (char c : t)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return false;
}

// Whether an expression without operators matches its own text: no group,
// escape, brace or NUL changes the bytes it stands for.
bool own_bytes(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c == '(' || c == ')' || c == '\\' || c == '{' || c == '}' || c == '\0') return false;
    return true;
}

// A separator or pattern value as a plain string of its own bytes, or None.
// `literal`: the compiled expression is known to hold no operator, so the
// text needs no look for one (a single character never is one). Inlined:
// split asks on every call, mostly for the default separator.
__attribute__((always_inline)) inline PlainSeparator plain_separator(const Cell* sep, bool whole, const MatchFlags& flags, bool literal = false) {
    PlainSeparator p;
    if (whole || sep->depth != 0) return p;
    std::string_view t;
    if (sep->type == VT_REGEX) {
        if (sep->v.index == kRegexFsDefault) {
            p.kind = flags.longest ? PlainSeparator::BlankRun : PlainSeparator::Blank;
            return p;
        }
        if (sep->v.index >= g_regex_constants.size()) return p;
        t = g_regex_constants.text(sep->v.index)->view();
    } else if (sep->type == VT_STRING || sep->type == VT_INT_STRING) {
        t = sep->text();
    } else {
        return p;
    }
    if (!own_bytes(t) || (!literal && t.size() > 1 && needs_automaton(t))) return p;
    if (flags.ignore_case && has_letter(t)) return p;
    p.kind = PlainSeparator::Bytes;
    p.bytes = t;
    return p;
}

// The fields of `text` between the separators `next` finds (next(from,
// start, length): the first one at or after from); one at the very start is
// skipped, none after a final one makes an empty field.
template <class Next>
void split_fields(std::string_view text, Next next, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t pos = 0, start = 0, length = 0;
    bool found = next(0, start, length);
    if (found && start == 0) {
        pos = length;
        found = pos < text.size() && next(pos, start, length);
    }
    while (pos < text.size()) {
        if (!found) {
            fields.push_back(text.substr(pos));
            break;
        }
        fields.push_back(text.substr(pos, start - pos));
        pos = start + length;
        found = pos < text.size() && next(pos, start, length);
    }
}

// text.find(b, from) for b not empty: the candidates come from a search for
// the first byte and the second byte is checked before the rest, so the
// short texts searched here cost no comparison call per candidate.
inline std::size_t find_bytes(std::string_view text, std::size_t from, std::string_view b) {
    const std::size_t m = b.size();
    if (from > text.size() || m > text.size() - from) return std::string_view::npos;
    const char* p = text.data() + from;
    const char* const last = text.data() + (text.size() - m);  // the last possible start
    for (;;) {
        p = static_cast<const char*>(std::memchr(p, b[0], static_cast<std::size_t>(last - p) + 1));
        if (!p) return std::string_view::npos;
        if (m == 1 || (p[1] == b[1] && (m == 2 || std::memcmp(p + 2, b.data() + 2, m - 2) == 0)))
            return static_cast<std::size_t>(p - text.data());
        if (p == last) return std::string_view::npos;
        ++p;
    }
}

void split_plain(std::string_view text, const PlainSeparator& sep, std::vector<std::string_view>& fields) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    switch (sep.kind) {
        case PlainSeparator::BlankRun:
        case PlainSeparator::Blank: {
            const bool run = sep.kind == PlainSeparator::BlankRun;
            split_fields(text, [&](std::size_t from, std::size_t& start, std::size_t& length) {
                std::size_t i = next_blank(p, from, n);
                if (i == n) return false;
                std::size_t j = i + 1;
                if (run)
                    while (j < n && kBlank.t[p[j]]) ++j;
                start = i;
                length = j - i;
                return true;
            }, fields);
            return;
        }
        case PlainSeparator::Bytes: {
            const std::string_view b = sep.bytes;
            split_fields(text, [&](std::size_t from, std::size_t& start, std::size_t& length) {
                start = find_bytes(text, from, b);
                length = b.size();
                return start != std::string_view::npos;
            }, fields);
            return;
        }
        case PlainSeparator::None: return;
    }
}

}  // namespace

std::size_t index_of(std::string_view s, std::string_view t, bool ignore_case) {
    if (t.empty()) return 1;
    std::size_t at;
    if (ignore_case) {
        std::string ls, lt;
        lower_text(s, ls);
        lower_text(t, lt);
        at = std::string_view(ls).find(lt);
    } else {
        at = find_bytes(s, 0, t);
    }
    return at == std::string_view::npos ? 0 : at + 1;
}

int reset_constant_regexes() {
    int freed = 0;
    for (std::size_t i = 0; i < g_regex_compiled.size(); ++i) {
        if (i == kRegexFsSlot || i == kRegexRsSlot) continue;
        CompiledRegex* re = g_regex_compiled[i];
        if (!re) continue;
        g_regex_compiled[i] = nullptr;
        // The table holds no count of its own; a holder that counted itself
        // frees it when it lets go.
        if (re->ref_count == 0) free_compiled_regex(re);
        ++freed;
    }
    return freed;
}

// ---- handlers -----------------------------------------------------------------------

namespace {

int32_t clamp32(std::size_t v) { return v > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(v); }

bool is_record(const Cell* c) { return g_record_cell && c == g_record_cell(); }

// A store into an array's element changes the array (and, for its first
// element, the variable).
void after_store(Cell* c) {
    if (c->slot == kPermanentSlot) array_stored(c, g_value_assigned);
}

// A value's text kept alive for the whole call, even when Utility code run
// meanwhile assigns the Cell it came from.
class HeldText {
public:
    explicit HeldText(const Cell* c) {
        if (is_string_type(c->type)) {
            rep_ = str_ref(c->v.s);
            text_ = rep_->view();
        } else {
            text_ = cell_to_text(c, scratch_);
            if (text_.data() != scratch_.data()) {
                scratch_.assign(text_);
                text_ = scratch_;
            }
        }
    }
    ~HeldText() { str_unref(rep_); }
    HeldText(const HeldText&) = delete;
    HeldText& operator=(const HeldText&) = delete;
    std::string_view view() const { return text_; }

private:
    StrRep* rep_ = nullptr;
    std::string scratch_;
    std::string_view text_;
};

// The result text and the two match results of one substitution, kept from
// call to call (a replacement may run gsub again, so each call leases its own).
struct SubstituteWork {
    std::unique_ptr<char[]> out;  // the result text (its bytes are never cleared)
    std::size_t room = 0;         // bytes at out
    std::string side;             // a replacement's full expansion, before it is put
    MatchResult results[2];
};

class WorkLease {
public:
    WorkLease() {
        if (pool().empty()) {
            work_ = new SubstituteWork;
        } else {
            work_ = pool().back();
            pool().pop_back();
        }
    }
    ~WorkLease() {
        if (pool().size() < 8 && work_->room <= (1u << 20))
            pool().push_back(work_);
        else
            delete work_;
    }
    WorkLease(const WorkLease&) = delete;
    WorkLease& operator=(const WorkLease&) = delete;
    SubstituteWork& operator*() { return *work_; }

private:
    static std::vector<SubstituteWork*>& pool() {
        static std::vector<SubstituteWork*>* p = new std::vector<SubstituteWork*>;
        return *p;
    }
    SubstituteWork* work_;
};

// The result text grown in place: `n` bytes of the work's buffer are in use, the
// rest is room, so the many short pieces of a substitution are copied without a
// call each.
struct ResultBuffer {
    SubstituteWork& w;
    std::size_t n = 0;
    explicit ResultBuffer(SubstituteWork& work) : w(work) {}
    // Room for k more bytes at the end of the text, and kCopySlack beyond;
    // used() then counts the k.
    __attribute__((always_inline)) char* room(std::size_t k) {
        if (w.room - n < k + kCopySlack) grow(k + kCopySlack);
        return w.out.get() + n;
    }
    void used(std::size_t k) { n += k; }
    // Appends k bytes at p; the bytes up to `end` may be read. Inlined: a
    // substitution makes two or more of these per match.
    __attribute__((always_inline)) void put(const char* p, std::size_t k, const char* end) {
        char* d = room(k);
        copy_bytes(d, p, k, end);
        n += k;
    }
    void grow(std::size_t k) {
        std::size_t want = n + k;
        if (want <= w.room) return;
        std::size_t size = std::max(w.room * 2, want + 64);
        std::unique_ptr<char[]> more(new char[size]);
        if (n) std::memcpy(more.get(), w.out.get(), n);
        w.out = std::move(more);
        w.room = size;
    }
    std::string_view text() const { return std::string_view(w.out.get(), n); }
    // Appends the full expansion of a replacement for match m of subject.
    void expand(const ParsedReplacement& p, const MatchResult& m, std::string_view subject) {
        w.side.clear();
        expand_parsed(p, m, subject, w.side);
        put(w.side.data(), w.side.size(), w.side.data() + w.side.size());
    }

    // Short pieces are the rule here: one fixed-size block when the source
    // may be read that far (the room behind d always may be written).
    static void copy_bytes(char* d, const char* p, std::size_t k, const char* end) {
        if (k <= kCopySlack && static_cast<std::size_t>(end - p) >= kCopySlack) {
            std::memcpy(d, p, kCopySlack);
        } else if (k <= 16) {
            // Near the end of the source: blocks that may overlap, none read past it.
            move_bytes_inline(d, p, k);
        } else {
            std::memcpy(d, p, k);
        }
    }
};

// A plain replacement expanded into the buffer; false when it needs the full expansion
// (it is not plain, or the matched text holds a backslash, which the escapes see).
__attribute__((always_inline)) inline bool put_plain(ResultBuffer& buf, const ParsedReplacement& p, const MatchResult& m,
                      std::string_view subject) {
    if (!p.plain) return false;
    std::size_t at = std::min(m.offset, subject.size());
    const char* const mt = subject.data() + at;
    const std::size_t ml = std::min(m.length, subject.size() - at);
    if (p.whole_count) {
        if (ml > 16) {
            if (std::memchr(mt, '\\', ml)) return false;
        } else {
            for (std::size_t i = 0; i < ml; ++i)
                if (mt[i] == '\\') return false;
        }
    }
    const std::size_t need = p.text_bytes + p.whole_count * ml;
    char* d = buf.room(need);
    const char* const text = p.padded.data();
    const char* const text_end = text + p.padded.size();
    const char* const subject_end = subject.data() + subject.size();
    if (p.short_texts && ml <= kCopySlack && static_cast<std::size_t>(subject_end - mt) >= kCopySlack) {
        // Every piece one block, each read within its source.
        for (const ReplacementPiece& piece : p.pieces) {
            const bool t = piece.kind == ReplacementPiece::Text;
            std::memcpy(d, t ? text + piece.from : mt, kCopySlack);
            d += t ? piece.length : ml;
        }
        buf.used(need);
        return true;
    }
    for (const ReplacementPiece& piece : p.pieces) {
        if (piece.kind == ReplacementPiece::Text) {
            ResultBuffer::copy_bytes(d, text + piece.from, piece.length, text_end);
            d += piece.length;
        } else {
            ResultBuffer::copy_bytes(d, mt, ml, subject_end);
            d += ml;
        }
    }
    buf.used(need);
    return true;
}

// put_plain, which the reference path leaves to the full expansion.
__attribute__((always_inline)) inline bool plain_put(ResultBuffer& buf, const ParsedReplacement& p, const MatchResult& m,
                      std::string_view subject) {
    return !g_reference_path && put_plain(buf, p, m, subject);
}

// plain_separator of a pattern whose compiled form holds no operator. The
// answer for a constant is kept by its text: a constant's text is never
// freed, so the same text is the same pattern.
PlainSeparator literal_pattern(const Cell* c, const MatchFlags& flags) {
    if (c->type != VT_REGEX || c->depth != 0 || c->v.index >= g_regex_constants.size())
        return plain_separator(c, false, flags, true);
    struct Last {
        const StrRep* text = nullptr;
        bool ignore_case = false;
        PlainSeparator plain;
    };
    static Last last;
    const StrRep* t = g_regex_constants.text(c->v.index);
    if (last.text != t || last.ignore_case != flags.ignore_case) {
        last.plain = plain_separator(c, false, flags, true);
        last.text = t;
        last.ignore_case = flags.ignore_case;
    }
    return last.plain;
}

Cell* substitute(BuiltinArgs& a, bool global) {
    bool deferred = a.eval_deferred && (a.deferred & 2u);
    // A replacement that is a constant runs no Utility code between the matches: its
    // text is taken once, at the first match, and so is the expression (unless it comes
    // from an array, whose MATCH_INDEX each match sets). Only the last match is noted then,
    // as for a value given before the call.
    const bool fixed = deferred && (a.constant & 2u);
    const bool per_match = deferred && !fixed;
    // On $0 with nothing run between the matches: the record's text is searched where
    // it lies and the result copied into it. The last match is not noted, as storing
    // into $0 would forget it at once.
    const bool on_record = a.count == 2 && !per_match && g_record_cell && g_record_view && g_store_record;

    Cell* target = nullptr;
    if (a.count >= 3) {
        target = a.cell(2);
        if (!target->owner) report_error(E_SUB_TARGET_NOT_VARIABLE);
    } else if (g_record_cell && !on_record) {
        target = g_record_cell();
    }
    if (!on_record && (!target || a.count < 2)) return int_result(a, 0);

    std::optional<HeldText> held;
    std::string_view text;
    if (on_record) {
        text = g_record_view();
    } else {
        held.emplace(target);
        text = held->view();
    }
    RegexArg rx(a.refs[0]);
    MatchFlags flags = current_match_flags(true);
    ValueRef* fixed_ref = nullptr;
    bool fixed_taken = false;
    const ParsedReplacement* fixed_repl = nullptr;
    // A value given before the call runs no Utility code either.
    CompiledRegex* fixed_re = (fixed || !deferred) && !rx.from_array() ? &rx.initial() : nullptr;
    std::optional<SubjectSearch> searcher;
    // A plain text is found by a byte search, which gives the engine's own
    // matches without its set-up for each one.
    PlainSeparator literal;
    if (fixed_re && !g_reference_path) {
        const MatcherKind kind = fixed_re->matcher_kind();
        if (kind == MatcherKind::ShortLiteral || kind == MatcherKind::LongLiteral)
            literal = literal_pattern(a.refs[0]->cell, flags);
        if (literal.kind != PlainSeparator::Bytes) {
            literal.kind = PlainSeparator::None;
            searcher.emplace(*fixed_re, text, flags);
        }
    }

    WorkLease lease;
    ResultBuffer buf(*lease);
    std::string scratch;
    // Searches alternate between two results, so that the last successful
    // one is still there when the next search fails.
    MatchResult* results = (*lease).results;
    const MatchResult* last = nullptr;
    std::size_t pos = 0, copied = 0;
    int32_t count = 0;
    // The replacement given before the call, read at the first match.
    auto take_fixed = [&]() -> std::string_view {
        std::string_view repl;
        if (fixed) {
            // A string constant's text is read where it lies; other
            // constants are evaluated (once).
            if (!a.deferred_text || !a.deferred_text(a.ctx, 1, &repl)) {
                fixed_ref = a.eval_deferred(a.ctx, 1);
                repl = cell_to_text(fixed_ref->cell, scratch);
            }
        } else {
            repl = cell_to_text(a.cell(1), scratch);
        }
        return repl;
    };
    if (literal.kind == PlainSeparator::Bytes) {
        // Every match of a plain text is that text, with no group, so every
        // one is replaced by the same bytes: expanded once, then copied.
        const std::string_view b = literal.bytes;
        std::size_t at = find_bytes(text, 0, b);
        if (at != std::string_view::npos) {
            MatchResult& m = results[0];
            m.matched = true;
            m.groups_valid = false;
            m.offset = at;
            m.length = b.size();
            std::string_view repl = take_fixed();
            std::string& side = (*lease).side;
            side.clear();
            if (!repl.empty()) expand_parsed(parsed_replacement(repl), m, text, side);
            const std::size_t side_len = side.size();
            side.append(kCopySlack, '\0');  // so a short copy is one block
            const char* const end = text.data() + text.size();
            const char* const side_end = side.data() + side.size();
            for (;;) {
                ++count;
                buf.put(text.data() + copied, at - copied, end);
                buf.put(side.data(), side_len, side_end);
                copied = at + b.size();
                m.offset = at;
                if (!global || (g_run_control && g_run_control())) break;
                at = find_bytes(text, copied, b);
                if (at == std::string_view::npos) break;
            }
            last = &m;
        }
        pos = text.size() + 1;  // the search is done
    }
    while (pos <= text.size()) {
        MatchResult& m = results[count & 1];
        if (searcher) {
            if (!searcher->next(pos, m)) break;
        } else if (!search_string(rx.get(), text, pos, flags, m)) {
            break;
        }
        ++count;
        last = &m;
        // An evaluated replacement reads the match through `$$`; a value
        // given before the call cannot, so then only the last one is noted.
        if (per_match && g_note_last_match) g_note_last_match(m, text, false);
        if (rx.from_array()) {
            CompiledRegex& re = rx.get();
            const std::string* sub = re.source_subscript(m.accept);
            cell_set_text(builtin_cell(V_MATCH_INDEX), sub ? std::string_view(*sub) : std::string_view());
        }
        buf.put(text.data() + copied, m.offset - copied, text.data() + text.size());
        if (fixed) {
            if (!fixed_taken) {
                fixed_taken = true;
                std::string_view repl = take_fixed();
                if (!repl.empty()) fixed_repl = &parsed_replacement(repl);
            }
            if (fixed_repl && !plain_put(buf, *fixed_repl, m, text)) {
                buf.expand(*fixed_repl, m, text);
            }
        } else if (deferred) {
            ValueRef* r = a.eval_deferred(a.ctx, 1);
            std::string_view repl = cell_to_text(r->cell, scratch);
            if (!repl.empty()) {
                const ParsedReplacement& p = parsed_replacement(repl);
                if (!plain_put(buf, p, m, text)) {
                    buf.expand(p, m, text);
                }
            }
            ref_release(r);
        } else {
            std::string_view repl = cell_to_text(a.cell(1), scratch);
            if (!repl.empty()) {
                const ParsedReplacement& p = parsed_replacement(repl);
                if (!plain_put(buf, p, m, text)) {
                    buf.expand(p, m, text);
                }
            }
        }
        copied = m.offset + m.length;
        if (!global || (g_run_control && g_run_control())) break;
        // Behind the inserted text; past one more character after an empty match.
        pos = copied + (m.length == 0 ? 1 : 0);
    }
    if (fixed_ref) ref_release(fixed_ref);
    if (last && !per_match && !on_record && g_note_last_match) {
        if (literal.kind == PlainSeparator::Bytes) {
            // The rest of what the engine reports of a match of one plain string.
            MatchResult& m = results[0];
            m.line_start = text.data();
            m.start = text.data() + m.offset;
            m.stream_line_start = 0;
            m.stream_start = m.offset;
            m.record = m.expression = m.accept = 1;
            m.groups.clear();
            m.reached_end = false;
        }
        g_note_last_match(*last, text, false);
    }
    if (count && on_record) {
        buf.put(text.data() + copied, text.size() - copied, text.data() + text.size());
        g_store_record(buf.text());
    } else if (count) {
        buf.put(text.data() + copied, text.size() - copied, text.data() + text.size());
        if (target->regex_cache) cell_drop_regex(target);
        cell_set_text(target, buf.text());
        after_store(target);
    }
    return int_result(a, count);
}

}  // namespace

Cell* bi_match(BuiltinArgs& a) {
    Cell* s = a.cell(0);
    std::string scratch;
    std::string_view subject = cell_to_text(s, scratch);
    RegexArg rx(a.refs[1]);
    MatchResult m;
    int32_t start = 0, length = 0;
    if (search_string(rx.get(), subject, 0, current_match_flags(true), m)) {
        start = clamp32(m.offset + 1);
        length = clamp32(m.length);
        if (g_note_last_match) g_note_last_match(m, subject, is_record(s));
    }
    cell_set_int(builtin_cell(V_RSTART), start);
    cell_set_int(builtin_cell(V_RLENGTH), length);
    return int_result(a, start);
}

Cell* bi_sub(BuiltinArgs& a) { return substitute(a, false); }
Cell* bi_gsub(BuiltinArgs& a) { return substitute(a, true); }

Cell* bi_index(BuiltinArgs& a) {
    std::string s1, s2;
    std::string_view s = arg_text(a, 0, s1), t = arg_text(a, 1, s2);
    return int_result(a, clamp32(index_of(s, t, cell_truth(builtin_cell(V_IGNORECASE)))));
}

Cell* bi_split(BuiltinArgs& a) {
    HeldText held(a.cell(0));
    Cell* array = a.cell(1);
    Cell* sep = a.count >= 3 ? a.cell(2) : builtin_cell(V_FS);
    bool whole = a.count >= 3 && used_whole(a.refs[2]);
    MatchFlags flags = current_match_flags(false);
    // The field list keeps its room from call to call.
    static std::vector<std::string_view> spare;
    std::vector<std::string_view> fields;
    fields.swap(spare);
    PlainSeparator plain = plain_separator(sep, whole, flags);
    if (plain.kind != PlainSeparator::None) {
        split_plain(held.view(), plain, fields);
    } else {
        RegexArg rx(sep, whole);
        split_text(held.view(), rx.get(), flags, fields);
    }
    // Storing clears what the array held (an element given here stands for
    // its whole array); with no fields it is only emptied.
    if (fields.empty())
        array_clear(array);
    else
        array_store_texts(array, fields.data(), fields.size(), 1, true);
    after_store(array);
    std::size_t count = fields.size();
    fields.clear();
    if (fields.capacity() > spare.capacity()) fields.swap(spare);
    return int_result(a, clamp32(count));
}

Cell* bi_resetre(BuiltinArgs& a) {
    int freed = reset_constant_regexes();
    if (g_reset_group_lists) freed += g_reset_group_lists();
    return int_result(a, freed + 1);
}

}  // namespace orvik
