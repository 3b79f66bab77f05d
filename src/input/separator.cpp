// Separator matchers: a value of FS or RS is examined once and reduced to runs
// of blanks, one byte, a plain string or an engine expression, so that the
// common separators are found with memchr or a table loop and never reach the
// automaton.
#include "input/separator.h"

#include <cstring>
#include <vector>

#include "driver/diag.h"
#include "regex/escape.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {

namespace {

constexpr bool blank_byte(unsigned c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Folds ASCII letters only: 'A' (65) becomes 97, while bytes from 128 up come back unchanged, so
// case-blind matching of plain strings does not reach accented letters.
inline unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline bool is_letter(unsigned char c) { return lower(c) >= 'a' && lower(c) <= 'z'; }

// Slots 4 and 5: the texts given to FS and RS at run time.
struct Slot {
    std::string text;
    // Kept apart from the text, so that an empty text still counts as given and takes precedence
    // over the constant table.
    bool set = false;
    // Goes up with each new text. A Cell that holds a slot keeps the same index when the text
    // changes, so the index alone would not show the change.
    uint64_t version = 0;
};
Slot g_slots[2];

// The operator test of the expression compiler: an operator character that is
// not escaped by a backslash.
bool has_operator(std::string_view t) {
    // An escaped character is stepped over together with its backslash: "a\.b" has no operator,
    // "a.b" has one.
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        // strchr also finds the zero that ends its list, so the second test is needed to keep a
        // zero byte from counting as an operator.
        if (std::strchr("$^.*+?|@[", c) && c != '\0') return true;
    }
    return false;
}

bool has_group(std::string_view t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\') {
            ++i;
            continue;
        }
        if (t[i] == '(' || t[i] == ')') return true;
    }
    return false;
}

// The plain string an expression text stands for, when it is one (the same
// decision the expression compiler makes for literal strings, without groups
// and without {..} expansion, which stay with the engine).
bool plain_string(std::string_view t, std::string& out) {
    out.clear();
    if (t.empty()) return false;
    // One character stands for itself even when it is an operator: "|" or "." becomes a one-byte
    // separator, not an expression.
    if (t.size() == 1) {
        out.assign(t);
        return true;
    }
    bool short_escape = t.size() == 2 && t[0] == '\\';
    if (!short_escape) {
        // The search for '{' takes no account of backslashes, so "a\{b" goes to the engine too. A
        // two-character text such as "a{" stays plain.
        if (t.size() >= 3 && t.find('{') != std::string_view::npos) return false;
        if (has_group(t) || has_operator(t)) return false;
    }
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] != '\\') {
            out.push_back(t[i++]);
            continue;
        }
        std::size_t used = 0;
        unsigned char c = decode_escape(t, i, used);
        // If the zero comes first, nothing has been collected and the text goes to the engine. The
        // test of used also keeps the loop from standing still, since i moves on by that amount.
        if (c == 0 || used == 0) break;  // an escape of 0 ends the text
        out.push_back(static_cast<char>(c));
        i += used;
    }
    return !out.empty();
}

}  // namespace

// Computed at compile time, sixteen rows of sixteen entries. Index it with an unsigned char: a
// negative plain char would read in front of the table.
const bool kBlankByte[256] = {
#define B(c) blank_byte(c)
#define R16(b) B(b), B(b + 1), B(b + 2), B(b + 3), B(b + 4), B(b + 5), B(b + 6), B(b + 7), \
    B(b + 8), B(b + 9), B(b + 10), B(b + 11), B(b + 12), B(b + 13), B(b + 14), B(b + 15)
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef B
};

InputVars g_input_vars;

const InputVars& fill_input_vars() {
    // The values are matched to the members of InputVars by position. All have the same type, so
    // the compiler would not notice two that changed places.
    g_input_vars = InputVars{
        builtin_cell(V_FS),         builtin_cell(V_RS),          builtin_cell(V_NF),
        builtin_cell(V_NR),         builtin_cell(V_FNR),         builtin_cell(V_RT),
        builtin_cell(V_OFS),        builtin_cell(V_RETAIN_FS),   builtin_cell(V_FIELDFILL),
        builtin_cell(V_IGNORECASE), builtin_cell(V_LONGEST_EXP), builtin_cell(V_DELAY_INPUT_PARSE),
        builtin_cell(V_CYCLE_COUNT), builtin_cell(V_FILE_SEARCH)};
    return g_input_vars;
}

void (*g_set_regex_source)(uint32_t index, std::string_view text) = nullptr;

std::string_view regex_constant_source(uint32_t index) {
    // A text given at run time hides the one in the constant table. The view points into the slot
    // and does not outlive its next change, which is why prepare() keeps a copy.
    if ((index == kRegexFsSlot || index == kRegexRsSlot) && g_slots[index - kRegexFsSlot].set)
        return g_slots[index - kRegexFsSlot].text;
    if (index < g_regex_constants.size()) return g_regex_constants.text(index)->view();
    return {};
}

uint64_t regex_slot_version(uint32_t index) {
    if (index == kRegexFsSlot || index == kRegexRsSlot) return g_slots[index - kRegexFsSlot].version;
    return 0;
}

// The index must be one of the two slots, since it is used unchecked as an offset into g_slots.
void set_regex_slot(uint32_t index, std::string_view text) {
    Slot& s = g_slots[index - kRegexFsSlot];
    // Compiled first: a text that is no valid expression is reported before
    // anything changes.
    CompiledRegex* re = separator_compile(text);
    if (!re) report_error(E_BAD_REGEX);
    s.text.assign(text);
    s.set = true;
    ++s.version;
    // Both counters are needed: the epoch makes current_for() fail so that prepare() is called
    // again, and the version then tells prepare() that the text behind the same index is new.
    ++g_separator_epoch;
    if (g_regex_compiled.size() <= index) g_regex_compiled.resize(index + 1, nullptr);
    if (g_regex_compiled[index]) separator_free(g_regex_compiled[index]);
    g_regex_compiled[index] = re;
    if (g_set_regex_source) g_set_regex_source(index, text);
}

Separator::~Separator() { clear_regex(); }

void Separator::clear_regex() {
    if (regex_) separator_free(regex_);
    regex_ = nullptr;
}

// Chooses the matcher from the source text and the two flags, so ignore_case_ and longest_ must be
// set before the call.
void Separator::build(std::string_view source) {
    clear_regex();
    built_ = true;
    if (source == "{_z}+") {
        kind_ = longest_ ? SepKind::Blanks : SepKind::Blank;
        return;
    }
    std::string lit;
    if (plain_string(source, lit)) {
        literal_ = lit;
        if (lit.size() == 1) {
            unsigned char c = static_cast<unsigned char>(lit[0]);
            c1_ = c2_ = c;
            kind_ = SepKind::Char;
            if (ignore_case_ && is_letter(c)) {
                c1_ = lower(c);
                // Either case of the letter gives the same pair: for "A" or "a", c1_ is 'a' (97)
                // and c2_ is 'A' (65).
                c2_ = static_cast<unsigned char>(c1_ - 32);
                kind_ = SepKind::CharPair;
            }
        } else {
            kind_ = SepKind::Literal;
        }
        return;
    }
    kind_ = SepKind::Regex;
    regex_ = separator_compile(source);
    if (!regex_) report_error(E_BAD_REGEX);
}

// Starts above the 0 in a new Separator, so one that was not yet prepared is never taken as
// current.
uint64_t g_separator_epoch = 1;

void Separator::prepare(const Cell* value, bool ignore_case, bool longest) {
    // Recorded even when the matcher is kept below, so that current_for() holds again and later
    // records skip this check.
    epoch_ = g_separator_epoch;
    from_cell_ = value;
    uint8_t t = value->type;
    if (built_ && t == from_type_ && ignore_case == ignore_case_ && longest == longest_) {
        if (t == VT_REGEX) {
            if (value->v.index == from_index_ && regex_slot_version(value->v.index) == from_version_)
                return;
        } else if (is_string_type(t)) {
            if (value->text() == std::string_view(from_text_)) return;
        } else if (t == VT_CHAR) {
            if (from_text_.size() == 1 && static_cast<unsigned char>(from_text_[0]) == value->v.c)
                return;
        }
    }
    ignore_case_ = ignore_case;
    longest_ = longest;
    from_type_ = t;
    if (t == VT_REGEX) {
        from_index_ = value->v.index;
        from_version_ = regex_slot_version(from_index_);
        from_text_.assign(regex_constant_source(from_index_));
        // This path bypasses build(), so it has to drop an earlier compiled expression itself.
        if (from_index_ == kRegexFsDefault) {
            clear_regex();
            built_ = true;
            kind_ = longest_ ? SepKind::Blanks : SepKind::Blank;
            return;
        }
        build(from_text_);
        return;
    }
    if (is_string_type(t))
        from_text_.assign(value->text());
    else if (t == VT_CHAR)
        from_text_.assign(1, static_cast<char>(value->v.c));
    else
        from_text_.clear();
    // Numbers become texts that match themselves literally.
    build(regex_text(value));
    if (!is_string_type(t) && t != VT_CHAR) from_type_ = 0xff;  // rebuilt every time: rare
}

void Separator::prepare_text(std::string_view text, bool ignore_case, bool longest) {
    // With no Cell recorded, current_for() fails for a real Cell, and the type mark 0xfe keeps
    // prepare() from mistaking this text for a Cell's value.
    from_cell_ = nullptr;
    if (built_ && from_type_ == 0xfe && ignore_case == ignore_case_ && longest == longest_ &&
        text == std::string_view(from_text_))
        return;
    ignore_case_ = ignore_case;
    longest_ = longest;
    from_type_ = 0xfe;
    from_text_.assign(text);
    build(text);
}

SepMatch Separator::find(std::string_view text, std::size_t from) const {
    SepMatch m;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    m.resume = n;
    // Keeps n - from, which is unsigned, from wrapping round in the cases below.
    if (from > n) return m;
    switch (kind_) {
        case SepKind::Blanks: {
            std::size_t i = from;
            while (i < n && !kBlankByte[p[i]]) ++i;
            if (i == n) return m;
            std::size_t j = i + 1;
            while (j < n && kBlankByte[p[j]]) ++j;
            m.found = true;
            m.start = i;
            m.length = j - i;
            m.open_end = j == n;
            // In "ab  " the run starts at 2 and touches the end, so more blanks may follow: resume
            // is 2, and the whole run is measured again in the longer text.
            m.resume = m.open_end ? i : n;
            return m;
        }
        case SepKind::Blank: {
            std::size_t i = from;
            while (i < n && !kBlankByte[p[i]]) ++i;
            if (i == n) return m;
            m.found = true;
            m.start = i;
            m.length = 1;
            return m;
        }
        case SepKind::Char: {
            const void* q = std::memchr(p + from, c1_, n - from);
            if (!q) return m;
            m.found = true;
            m.start = static_cast<const unsigned char*>(q) - p;
            m.length = 1;
            return m;
        }
        case SepKind::CharPair: {
            for (std::size_t i = from; i < n; ++i) {
                if (p[i] == c1_ || p[i] == c2_) {
                    m.found = true;
                    m.start = i;
                    m.length = 1;
                    return m;
                }
            }
            return m;
        }
        case SepKind::Literal: {
            const std::size_t k = literal_.size();
            if (!ignore_case_) {
                const void* q = n - from >= k ? memmem(p + from, n - from, literal_.data(), k) : nullptr;
                if (q) {
                    m.found = true;
                    m.start = static_cast<const unsigned char*>(q) - p;
                    m.length = k;
                    return m;
                }
            } else {
                const unsigned char* l = reinterpret_cast<const unsigned char*>(literal_.data());
                for (std::size_t i = from; i + k <= n; ++i) {
                    std::size_t j = 0;
                    while (j < k && lower(p[i + j]) == lower(l[j])) ++j;
                    if (j == k) {
                        m.found = true;
                        m.start = i;
                        m.length = k;
                        return m;
                    }
                }
            }
            // A match may begin in the last k-1 bytes and go on in more text.
            m.resume = n - from >= k ? n - (k - 1) : from;
            // With k = 3, n = 10 and from = 0, resume is 8: a match starting at 7 would have been
            // complete and found. When fewer than k bytes are left, resume stays at from.
            m.open_end = m.resume < n;
            return m;
        }
        case SepKind::Regex: {
            m = separator_search(regex_, text, from, ignore_case_, longest_);
            if (m.found && m.length == 0 && m.start == from) {
                // An empty match where the search began makes no progress.
                if (from >= n) return SepMatch{false, 0, 0, false, n};
                // Here from is below n, so from + 1 is at most n. An empty match at the new start
                // is accepted, as it lies beyond from.
                m = separator_search(regex_, text, from + 1, ignore_case_, longest_);
            }
            // More text could change the result from its first byte on, so the next search repeats
            // this one from the same place.
            if (m.open_end) m.resume = from;
            return m;
        }
    }
    return m;
}

}  // namespace orvik
