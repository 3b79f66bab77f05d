// Counted repetition {n,m} and named expressions {name}: textual rewriting of an
// expression before it is parsed. Each byte remembers which chain of named references
// produced it, so a reference that refers to itself is left as literal text.
#include "regex/expand.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "regex/escape.h"

namespace orvik::rx {

namespace {

constexpr uint32_t kMark = 0x80000000u;  // a `{` left as literal text (undefined or cyclic)
constexpr std::size_t kMaxSubstitutions = 100000;
// Bytes the expansion may scan or move in all; beyond it the text is TooLarge, so that a
// runaway expansion ends quickly even before it reaches the size limit.
constexpr uint64_t kWorkBudget = uint64_t{1} << 28;

struct Origin {
    std::string name;  // the reference whose value produced the bytes
    uint32_t parent;   // origin of that reference's `{`
};

bool is_ident_start(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_ident_char(unsigned char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_identifier(std::string_view s) {
    if (s.empty() || !is_ident_start(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!is_ident_char(static_cast<unsigned char>(c))) return false;
    return true;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The text between the braces is a reference name: identifier, or $ and digits or identifier.
bool is_reference_name(std::string_view s) {
    if (!s.empty() && s[0] == '$') return all_digits(s.substr(1)) || is_identifier(s.substr(1));
    return is_identifier(s);
}

struct Work {
    std::string t;
    std::vector<uint32_t> org;
    std::vector<Origin> origins{{"", 0}};
    NameSource* names = nullptr;
    std::size_t limit = kExpandLimit;
    std::size_t substitutions = 0;
    uint64_t work = 0;
    bool over_budget() const { return work > kWorkBudget; }

    bool unescaped(std::size_t i) const {  // preceded by an even number of backslashes
        std::size_t n = 0;
        while (n < i && t[i - 1 - n] == '\\') ++n;
        return n % 2 == 0;
    }
    bool live_brace(std::size_t i) const {
        return t[i] == '{' && !(org[i] & kMark) && unescaped(i);
    }
};

// Reads decimal digits at t[i]; returns the end, or i when there are none.
std::size_t read_number(const std::string& t, std::size_t i, uint64_t& value) {
    value = 0;
    std::size_t j = i;
    while (j < t.size() && is_digit(static_cast<unsigned char>(t[j]))) {
        if (value < 1000000000ull) value = value * 10 + static_cast<unsigned>(t[j] - '0');
        ++j;
    }
    return j;
}

// A reference {name} starting at brace b: its end (one past `}`), or 0.
std::size_t reference_end(const Work& w, std::size_t b) {
    std::size_t close = w.t.find('}', b + 1);
    if (close == std::string::npos) return 0;
    if (!is_reference_name(std::string_view(w.t).substr(b + 1, close - b - 1))) return 0;
    return close + 1;
}

enum class Operand { Single, Plain, Named, Quoted };

// The operand that ends right before the brace at b: its start and how to copy it.
std::size_t find_operand(const Work& w, std::size_t b, Operand& kind) {
    const std::string& t = w.t;
    kind = Operand::Single;
    // Elements of the text before the brace, read as the parser reads them: escapes,
    // bracket expressions and parenthesised groups; the one ending at b is the operand.
    std::size_t last_start = b - 1;
    bool last_plain = false;
    std::vector<std::size_t> opens;
    std::size_t i = 0;
    while (i < b) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        std::size_t start = i;
        bool plain = false;
        if (c == '\\') {
            std::size_t len = 0;
            decode_escape(std::string_view(t).substr(0, b), i, len);
            i += len ? len : 1;
            plain = i - start > 1;
        } else if (c == '[') {
            ++i;
            if (i < b && (t[i] == '!' || t[i] == '^' || t[i] == '#')) ++i;
            if (i < b && t[i] == ']') {
                ++i;
            } else {
                bool closed = false;
                while (i < b) {
                    if (t[i] == '\\') {
                        std::size_t len = 0;
                        decode_escape(std::string_view(t).substr(0, b), i, len);
                        i += len ? len : 1;
                    } else if (t[i] == ']') {
                        ++i;
                        closed = true;
                        break;
                    } else {
                        ++i;
                    }
                }
                if (!closed) {  // the brace stands inside an open class: one character
                    kind = Operand::Single;
                    return b - 1;
                }
            }
            plain = true;
        } else if (c == '(') {
            opens.push_back(i);
            ++i;
            continue;
        } else if (c == ')') {
            ++i;
            if (!opens.empty()) {
                start = opens.back();
                opens.pop_back();
                plain = true;
            }
        } else {
            ++i;
        }
        if (i == b) {
            last_start = start;
            last_plain = plain;
        }
    }
    if (last_plain) {
        kind = Operand::Plain;
        return last_start;
    }
    unsigned char c = static_cast<unsigned char>(t[b - 1]);
    if (c == '"') {  // quoted text: toggle at every unescaped quote before this one
        bool open = false;
        std::size_t open_at = 0;
        for (std::size_t j = 0; j + 1 < b; ++j) {
            if (t[j] == '"' && w.unescaped(j)) {
                open = !open;
                if (open) open_at = j;
            }
        }
        if (open) {
            kind = Operand::Quoted;
            return open_at;
        }
    } else if (c == '}') {  // a named expression, when its name is defined
        std::size_t j = b - 1;
        while (j > 0 && t[j - 1] != '{' && t[j - 1] != '}') --j;
        if (j > 0 && t[j - 1] == '{' && w.live_brace(j - 1)) {
            std::string_view name = std::string_view(t).substr(j, b - 1 - j);
            std::string value;
            if (is_reference_name(name) && lookup_named_expression(name, w.names, true, value)) {
                kind = Operand::Named;
                return j - 1;
            }
        }
    }
    return b - 1;
}

// Replaces t[from, to) by `bytes` whose origins are `origins` (same length).
void splice(Work& w, std::size_t from, std::size_t to, const std::string& bytes,
            const std::vector<uint32_t>& origins) {
    w.work += w.t.size() - from + bytes.size();
    w.t.replace(from, to - from, bytes);
    w.org.erase(w.org.begin() + static_cast<std::ptrdiff_t>(from), w.org.begin() + static_cast<std::ptrdiff_t>(to));
    w.org.insert(w.org.begin() + static_cast<std::ptrdiff_t>(from), origins.begin(), origins.end());
}

// Expands the repetitions whose brace lies in [from, limit) (limit moves with the text).
ExpandStatus expand_repetitions(Work& w, std::size_t from, std::size_t limit) {
    std::size_t at = from;
    while (at < w.t.size() && at < limit) {
        std::size_t b = w.t.find('{', at);
        if (b == std::string::npos || b >= limit) break;
        at = b + 1;
        if (!w.live_brace(b)) continue;
        uint64_t n = 0, m = 0;
        std::size_t j = read_number(w.t, b + 1, n);
        if (j == b + 1 || j >= w.t.size() || w.t[j] != ',') continue;
        std::size_t k = read_number(w.t, j + 1, m);
        if (k == j + 1 || k >= w.t.size() || w.t[k] != '}') continue;
        std::size_t e = k + 1;
        if (n == 0 || m < n || b == 0) continue;  // not a repetition: stays literal text

        Operand kind;
        w.work += b;
        if (w.over_budget()) return ExpandStatus::TooLarge;
        std::size_t o = find_operand(w, b, kind);
        std::size_t op_from = o, op_to = b;  // bytes copied
        std::size_t insert_at = b;           // where the copies go
        if (kind == Operand::Quoted) {
            op_from = o + 1;
            op_to = b - 1;
            insert_at = b - 1;
        }
        std::size_t op_len = op_to - op_from;
        bool wrap = kind == Operand::Named || kind == Operand::Quoted;
        uint64_t grow = (n - 1) * op_len + (m - n) * (op_len + (wrap ? 3 : 1));
        if (w.t.size() - (e - b) + grow > w.limit) return ExpandStatus::TooLarge;

        std::string op = w.t.substr(op_from, op_len);
        std::vector<uint32_t> op_org(w.org.begin() + static_cast<std::ptrdiff_t>(op_from),
                                     w.org.begin() + static_cast<std::ptrdiff_t>(op_to));
        uint32_t brace_org = w.org[b] & ~kMark;
        // One required copy and one optional copy, laid down as often as needed.
        std::string opt = wrap ? "(" + op + ")?" : op + "?";
        std::vector<uint32_t> opt_org;
        if (wrap) opt_org.push_back(brace_org);
        opt_org.insert(opt_org.end(), op_org.begin(), op_org.end());
        if (wrap) opt_org.push_back(brace_org);
        opt_org.push_back(brace_org);
        std::size_t total = static_cast<std::size_t>((n - 1) * op.size() + (m - n) * opt.size());
        std::string bytes(total, '\0');
        std::vector<uint32_t> borg(total);
        std::size_t at_byte = 0;
        // An empty operand ("" before the braces) has no bytes to copy; skipping it
        // keeps memcpy away from the null data of an empty vector.
        for (uint64_t c = 1; c < n && !op.empty(); ++c, at_byte += op.size()) {
            std::memcpy(&bytes[at_byte], op.data(), op.size());
            std::memcpy(&borg[at_byte], op_org.data(), op.size() * sizeof(uint32_t));
        }
        for (uint64_t c = n; c < m; ++c, at_byte += opt.size()) {
            std::memcpy(&bytes[at_byte], opt.data(), opt.size());
            std::memcpy(&borg[at_byte], opt_org.data(), opt.size() * sizeof(uint32_t));
        }
        std::size_t old_len = w.t.size();
        if (kind == Operand::Quoted) {  // copies go before the closing quote
            bytes += '"';
            borg.push_back(w.org[b - 1]);
            splice(w, insert_at, e, bytes, borg);
        } else {
            splice(w, b, e, bytes, borg);
        }
        if (limit != std::string::npos) {
            std::size_t new_end = insert_at + bytes.size();
            limit = limit >= e ? limit + w.t.size() - old_len : new_end;
        }
        at = insert_at;
    }
    return ExpandStatus::Ok;
}

bool in_chain(const Work& w, uint32_t origin, std::string_view name) {
    for (uint32_t o = origin; o != 0; o = w.origins[o].parent)
        if (w.origins[o].name == name) return true;
    return false;
}

ExpandStatus expand_names(Work& w) {
    std::size_t at = 0;
    std::string value;
    while (at < w.t.size()) {
        std::size_t b = w.t.find('{', at);
        if (b == std::string::npos) break;
        at = b + 1;
        if (!w.live_brace(b)) continue;
        std::size_t e = reference_end(w, b);
        if (e == 0) continue;
        std::string name = w.t.substr(b + 1, e - b - 2);
        uint32_t origin = w.org[b] & ~kMark;
        value.clear();
        if (in_chain(w, origin, name) || !lookup_named_expression(name, w.names, true, value)) {
            w.org[b] |= kMark;  // stays literal text
            continue;
        }
        if (++w.substitutions > kMaxSubstitutions) return ExpandStatus::TooLarge;
        if (w.t.size() - (e - b) + value.size() > w.limit) return ExpandStatus::TooLarge;
        w.origins.push_back({name, origin});
        std::vector<uint32_t> vorg(value.size(), static_cast<uint32_t>(w.origins.size() - 1));
        splice(w, b, e, value, vorg);
        if (w.over_budget()) return ExpandStatus::TooLarge;
        // Counted repetitions that the value completes: their brace lies in the value or
        // just before it ("{" "2,3}"). Text before that is unchanged and fully expanded,
        // so the search for references resumes there.
        std::size_t start = b;
        while (start > 0 && (is_digit(static_cast<unsigned char>(w.t[start - 1])) || w.t[start - 1] == ',')) --start;
        if (start > 0 && w.t[start - 1] == '{') --start;
        if (expand_repetitions(w, start, b + value.size()) != ExpandStatus::Ok) return ExpandStatus::TooLarge;
        at = start;
    }
    return ExpandStatus::Ok;
}

}  // namespace

ExpandStatus expand_text(std::string& text, NameSource* names) {
    if (text.find('{') == std::string::npos) return ExpandStatus::Ok;
    Work w;
    w.t = std::move(text);
    w.org.assign(w.t.size(), 0);
    w.names = names;
    w.limit = std::max(kExpandLimit, 2 * w.t.size());
    ExpandStatus st = expand_repetitions(w, 0, std::string::npos);
    if (st == ExpandStatus::Ok) st = expand_names(w);
    text = std::move(w.t);
    return st;
}

}  // namespace orvik::rx

namespace orvik {

namespace {
NameSource* g_names = nullptr;

struct Predefined {
    char letter;
    const char* text;
};
// The {_x} names: the text each stands for, in this engine's own syntax.
const Predefined kPredefined[] = {
    {'a', "[A-Za-z]"},
    {'b', "[{}()\\[\\]<>]"},
    {'c', "[\\x001-\\x01f\\x07f]"},
    {'d', "[0-9]"},
    {'e', "[DdEe][-+]?{_d}{1,3}"},
    {'f', "[-+]?({_d}+\\.{_d}*|{_d}*\\.{_d}+)"},
    {'g', "{_f}({_e})?"},
    {'h', "[0-9A-Fa-f]"},
    {'i', "[-+]?{_d}+"},
    {'n', "[A-Za-z0-9]"},
    {'o', "[0-7]"},
    {'p', "[\\!-\\/:-@[-`{-\\x07f]"},
    {'q', "{_s}[\"'`]"},
    {'r', "[-+]?({_d}+(\\.{_d}*)?|{_d}*\\.{_d}+){_e}"},
    {'s', "(^|[!\\\\](\\\\\\\\)*)"},
    {'t', "[\\s-~]"},
    {'u', "[\\!-~]"},
    {'w', "[\\s\\t]"},
    {'z', "[\\t-\\r\\s]"},
};
}  // namespace

void set_name_source(NameSource* source) { g_names = source; }
NameSource* name_source() { return g_names; }

bool lookup_named_expression(std::string_view name, NameSource* names, bool predefined,
                             std::string& value) {
    if (name.empty()) return false;
    if (name[0] == '$') {
        std::string_view rest = name.substr(1);
        if (!names || rest.empty()) return false;
        long long number = 0;
        if (rest[0] >= '0' && rest[0] <= '9') {
            for (char c : rest) {
                if (c < '0' || c > '9') return false;
                if (number < 1000000000000ll) number = number * 10 + (c - '0');
            }
        } else if (!names->variable_integer(rest, number)) {
            return false;
        }
        return names->field_text(number, value);
    }
    if (predefined && name.size() == 2 && name[0] == '_') {
        for (const Predefined& p : kPredefined) {
            if (p.letter == name[1]) {
                value = p.text;
                return true;
            }
        }
    }
    return names && names->variable_text(name, value);
}

}  // namespace orvik
