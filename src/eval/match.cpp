// Matching for the executor: values turned into compiled expressions (cached
// for constants and arrays), the one search routine with group tracking, the
// last match and the `$$` Cells read from it, and the effects of the match
// operators and case labels on their variables.
#include "eval/match.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "driver/diag.h"
#include "eval/eval.h"
#include "eval/scopes.h"
#include "regex/screen.h"
#include "values/array.h"
#include "values/consts.h"
#include "values/number.h"
#include "values/reference.h"
#include "values/vars.h"

namespace orvik::ev {

namespace {

// The last successful match, kept as copies so the `$$` Cells can still be read after the subject
// changes. Only the matched part is stored in text; group positions in result count from the start
// of that part, and adding offset turns them into positions in the whole subject. While valid is
// false the other fields may be stale.
struct LastMatch {
    bool valid = false;
    bool on_record = false;
    std::size_t offset = 0;
    std::string text;  // the matched part of the subject
    MatchResult result;
};

LastMatch& last() {
    static auto* m = new LastMatch();
    return *m;
}

[[noreturn]] void cannot_compile() {
    report_error(E_BAD_REGEX);
    __builtin_unreachable();
}

// Truth of a switch variable, which is nearly always an integer: every
// search reads two of them.
inline bool switch_on(const Cell* c) { return c->type == VT_INT ? c->v.i != 0 : cell_truth(c); }

MatchFlags current_flags() {
    MatchFlags f;
    f.longest = switch_on(builtin_cell(V_LONGEST_EXP));
    f.ignore_case = switch_on(builtin_cell(V_IGNORECASE));
    f.track_groups = true;
    f.want_end = false;  // values are searched whole
    return f;
}

struct ArrayTexts {
    std::vector<ExpressionText> list;
    std::vector<std::string> subscripts;
};

// Both vectors grow together, so an element's accept number is its position plus one: the third
// element gets accept 3 and its subscript sits at index 2. note_outcome uses the number to find
// the subscript again.
void collect_element(Cell* e, void* ctx) {
    ArrayTexts* t = static_cast<ArrayTexts*>(ctx);
    std::string scratch;
    ExpressionText x;
    x.text = std::string(cell_to_text(e, scratch));
    x.accept = static_cast<uint32_t>(t->list.size() + 1);
    t->list.push_back(std::move(x));
    t->subscripts.push_back(array_subscript_text(e));
}

// Compiles a constant on first use and keeps it in a table parallel to the constants, which is
// widened when constants have been added since the last call.
CompiledRegex* constant_regex(uint16_t index) {
    if (g_regex_compiled.size() < g_regex_constants.size())
        g_regex_compiled.resize(g_regex_constants.size(), nullptr);
    if (index >= g_regex_compiled.size()) cannot_compile();
    CompiledRegex*& re = g_regex_compiled[index];
    if (!re) {
        re = compile_regex(g_regex_constants.text(index)->view());
        if (!re) cannot_compile();
    }
    return re;
}

// A pattern text used again (a variable tested on every record) is found
// here by comparing it with the last few texts, before it is copied, scanned
// for `{` or looked up in the shared cache. Only texts without `{` are kept,
// as an expansion depends on the variables of the moment. Each entry holds
// its compiled form.
struct TextMemo {
    std::string text;
    CompiledRegex* re = nullptr;
};
constexpr unsigned kMemoEntries = 4;
constexpr std::size_t kMemoTextMax = std::size_t{1} << 20;  // longer texts go to the cache alone
struct Memo {
    TextMemo entry[kMemoEntries];
    unsigned next = 0;
};

Memo& memo() {
    static auto* m = new Memo();  // never destroyed, as the shared cache
    return *m;
}

inline CompiledRegex* memo_find(std::string_view t) {
    for (const TextMemo& e : memo().entry)
        if (e.re && e.text.size() == t.size() && std::memcmp(e.text.data(), t.data(), t.size()) == 0) return e.re;
    return nullptr;
}

__attribute__((noinline)) void memo_keep(std::string_view t, CompiledRegex* re) {
    if (t.size() > kMemoTextMax || std::memchr(t.data(), '{', t.size())) return;
    Memo& m = memo();
    TextMemo& e = m.entry[m.next];
    m.next = (m.next + 1) % kMemoEntries;
    retain_regex(re);
    if (e.re) release_regex(e.re);
    e.re = re;
    e.text.assign(t);
}

// A text value's compiled form through the memo; the use holds it, so that
// a later use replacing the entry cannot free it under this one. A number
// with a point goes the general way (its text gets escapes).
__attribute__((noinline)) void text_regex(const Cell* c, RegexUse& use) {
    std::string_view t = c->text();
    CompiledRegex* re = memo_find(t);
    if (!re) {
        re = shared_regex(t);
        if (!re) cannot_compile();
        memo_keep(t, re);
    } else {
        retain_regex(re);
    }
    use.re = re;
    use.owned = true;
}

}  // namespace

RegexUse::~RegexUse() {
    if (owned && re) release_regex(re);
}

void value_regex(Cell* c, bool whole, RegexUse& use) {
    if (whole) {
        if (!c->regex_cache) {
            ArrayTexts texts;
            array_walk(c, collect_element, &texts);
            ListSupplier supplier(texts.list);
            CompiledRegex* re = compile_regex_list(supplier);
            if (!re) cannot_compile();
            re->source_subscripts = std::move(texts.subscripts);
            retain_regex(re);
            c->regex_cache = re;
        }
        use.re = c->regex_cache;
        use.from_array = true;
        return;
    }
    if (c->type == VT_REGEX) {
        use.re = constant_regex(c->v.index);
        return;
    }
    if ((c->type == VT_STRING || c->type == VT_INT_STRING) && !g_reference_path) [[likely]]
        return text_regex(c, use);
    std::string text = regex_text(c);
    use.re = shared_regex(text);
    if (!use.re) cannot_compile();
    use.owned = true;
}

bool regex_search(CompiledRegex* re, std::string_view text, MatchResult& result) {
    return search_string(*re, text, 0, current_flags(), result);
}

// Copies everything it needs, so m and subject may go away afterwards. Offset and length are cut
// to the subject: with 5 characters, offset 3 and length 4, two characters are kept.
void set_last_match(const MatchResult& m, std::string_view subject, bool record) {
    LastMatch& lm = last();
    lm.valid = true;
    lm.on_record = record;
    lm.offset = m.offset;
    std::size_t off = m.offset <= subject.size() ? m.offset : subject.size();
    std::size_t len = m.length <= subject.size() - off ? m.length : subject.size() - off;
    lm.text.assign(subject.data() + off, len);
    lm.result = m;
}

void drop_last_match() { last().valid = false; }

namespace {

// The start and length variables after a search (or before one, cleared).
// After the first search both hold integers: only the number changes.
inline void note_record_outcome(Cell* st, Cell* ln, int32_t start, int32_t length) {
    if (st->type == VT_INT && ln->type == VT_INT) {
        st->v.i = start;
        ln->v.i = length;
    } else {
        cell_set_int(st, start);
        cell_set_int(ln, length);
    }
}

// Stores the outcome of a search into the start and length variables and,
// for an expression made from an array, MATCH_INDEX.
void note_outcome(bool ok, const MatchResult& m, const RegexUse& use, BuiltinVar start,
                  BuiltinVar length) {
    Cell* st = builtin_cell(start);
    Cell* ln = builtin_cell(length);
    Cell* mi = builtin_cell(V_MATCH_INDEX);
    if (ok) {
        note_record_outcome(st, ln, static_cast<int32_t>(m.offset + 1), static_cast<int32_t>(m.length));
        if (use.from_array) {
            const std::string* sub = use.re->source_subscript(m.accept);
            cell_set_text(mi, sub ? *sub : std::string());
        }
    } else {
        note_record_outcome(st, ln, 0, 0);
        if (use.from_array) cell_set_int(mi, 0);
    }
}

// One result reused by match_values and match_case; its contents last only until the next of these
// searches.
MatchResult& scratch_result() {
    static auto* m = new MatchResult();
    return *m;
}

}  // namespace

bool match_values(const Cell* text, Cell* pattern, bool pattern_whole) {
    note_record_outcome(builtin_cell(V_MSTART), builtin_cell(V_MLENGTH), 0, 0);
    RegexUse use;
    value_regex(pattern, pattern_whole, use);
    if (use.from_array) cell_drop_string(builtin_cell(V_MATCH_INDEX));
    std::string scratch;
    std::string_view subject = cell_to_text(text, scratch);
    MatchResult& m = scratch_result();
    bool ok = regex_search(use.re, subject, m);
    note_outcome(ok, m, use, V_MSTART, V_MLENGTH);
    if (ok) set_last_match(m, subject, text == field_cell(0));
    return ok;
}

namespace {
// The screen's verdict when it must see the record (the first test after a
// change, or while it learns the rules' constants).
__attribute__((noinline)) bool settle_screen(uint16_t index, CompiledRegex* re) {
    std::string scratch;
    std::string_view text = cell_to_text(field_cell(0), scratch);
    return record_screen().settle(index, re, text, switch_on(builtin_cell(V_IGNORECASE)),
                                  index >= kFirstUtilityRegex);
}
}  // namespace

namespace {
// match_record_constant past the screen: `verdict` is the screen's (see
// RecordScreen::quick), or 1 when the constant is not compiled yet.
__attribute__((noinline)) bool search_record_constant(uint16_t index, CompiledRegex* re, int verdict) {
    Cell* st = builtin_cell(V_MSTART);
    Cell* ln = builtin_cell(V_MLENGTH);
    if (!re) {
        // As match_values: the variables are cleared before a compilation
        // that may fail.
        cell_set_int(st, 0);
        cell_set_int(ln, 0);
        re = constant_regex(index);
        verdict = record_screen().quick(index, re);
    }
    if (verdict == 0 || (verdict < 0 && !settle_screen(index, re))) {
        note_record_outcome(st, ln, 0, 0);
        return false;
    }
    std::string scratch;
    std::string_view subject = cell_to_text(field_cell(0), scratch);
    MatchResult& m = scratch_result();
    bool ok = regex_search(re, subject, m);
    note_record_outcome(st, ln, ok ? static_cast<int32_t>(m.offset + 1) : 0,
                        ok ? static_cast<int32_t>(m.length) : 0);
    if (ok) set_last_match(m, subject, true);
    return ok;
}
}  // namespace

bool match_record_constant(uint16_t index) {
    CompiledRegex* re = index < g_regex_compiled.size() ? g_regex_compiled[index] : nullptr;
    // Many rules of this kind share one scan of the record that tells which of
    // them can match at all; only those search. The common outcome, no match,
    // is decided here without the search's set-up.
    const int verdict = re ? record_screen().quick(index, re) : 1;
    if (verdict == 0) {
        note_record_outcome(builtin_cell(V_MSTART), builtin_cell(V_MLENGTH), 0, 0);
        return false;
    }
    return search_record_constant(index, re, verdict);
}

// Reports through its own start and length variables and leaves the last match alone, so `$$`
// parts do not change when a case label is tested.
bool match_case(const Cell* subject, Cell* pattern, bool pattern_whole) {
    RegexUse use;
    value_regex(pattern, pattern_whole, use);
    std::string scratch;
    std::string_view text = cell_to_text(subject, scratch);
    MatchResult& m = scratch_result();
    bool ok = regex_search(use.re, text, m);
    note_outcome(ok, m, use, V_CSTART, V_CLENGTH);
    return ok;
}

// The pattern is reached through v, so v is released only after the search and then reused to
// carry the result in dest.
void implicit_match(Cell* dest, Val& v) {
    bool ok = match_values(field_cell(0), v.cell, whole_array(v));
    release(v);
    cell_set_int(dest, ok ? 1 : 0);
    set_temp(v, dest);
}

// Uses a local result and stores nothing in variables or the last match, so selecting trace output
// does not disturb the running program.
bool trace_matches(uint16_t regex_index, std::string_view keyword) {
    CompiledRegex* re = constant_regex(regex_index);
    MatchResult m;
    return regex_search(re, keyword, m);
}

// ---- match parts ------------------------------------------------------------------

namespace {

// A selector is expression * 32 + group, with expressions 0 to 7 and groups 0 to 31.
constexpr unsigned kParts = 8 * 32;

Cell*& part_slot(unsigned selector) {
    static Cell* parts[kParts] = {};
    return parts[selector < kParts ? selector : 0];
}

}  // namespace

// Each selector has one permanent Cell, created on first use and refilled on every call, so an
// earlier pointer shows the newer text. The owner name encodes the selector in its second byte, or
// is a single byte for selector 0; match_part_span decodes it.
Cell* match_part_cell(unsigned selector) {
    if (selector >= kParts) selector = 0;
    Cell*& c = part_slot(selector);
    if (!c) {
        c = cell_new_heap();
        c->slot = kPermanentSlot;
        char name[2] = {selector ? '\x03' : '\x02', static_cast<char>(selector)};
        c->owner = str_static(std::string_view(name, selector ? 2 : 1));
        c->var_flag = 1;
    }
    cell_drop_regex(c);
    cell_set_empty(c);
    const LastMatch& lm = last();
    if (lm.valid) {
        std::optional<GroupPosition> pos = group_position(lm.result, selector / 32, selector % 32);
        // A start equal to the text's size is allowed and gives an empty string. With no valid
        // match or no position for the group, the Cell stays empty.
        if (pos && pos->start <= lm.text.size()) {
            std::size_t len = pos->length <= lm.text.size() - pos->start ? pos->length
                                                                        : lm.text.size() - pos->start;
            cell_set_text(c, std::string_view(lm.text).substr(pos->start, len));
        }
    }
    return c;
}

// Integers pick a group of expression 1, so 3 gives 32 + 3 = 35. Numbers with a fraction name
// expression and group, so 2.05 gives 2 * 32 + 5 = 69.
unsigned match_selector(const Cell* c) {
    // The selector's number as text: the digits after the point are taken as
    // they are written (1.02 is group 2, 1.2 group 20).
    std::string text;
    bool is_float = false;
    switch (c->type) {
        case VT_FLOAT: {
            char buf[400];
            // Without a precision, to_chars writes the shortest digits that read back to the same
            // value, so 1.02 stays "1.02" and its group digits survive.
            auto r = std::to_chars(buf, buf + sizeof buf, c->v.d, std::chars_format::fixed);
            if (r.ec == std::errc()) text.assign(buf, r.ptr);
            is_float = true;
            break;
        }
        case VT_FLOAT_STRING:
        case VT_STRING:
        case VT_REGEX: {
            std::string scratch;
            std::string_view t = cell_to_text(c, scratch);
            int k = number_kind(t);
            if (k == 1 || k == 2) {
                is_float = true;
                // An exponent moves the point, so such text is rewritten in fixed notation before
                // its digits are taken.
                bool exponent = t.find_first_of("eEdD") != std::string_view::npos;
                if (exponent) {
                    char buf[400];
                    auto r = std::to_chars(buf, buf + sizeof buf, read_double(t),
                                           std::chars_format::fixed);
                    if (r.ec == std::errc()) text.assign(buf, r.ptr);
                } else {
                    text.assign(t);
                }
            }
            break;
        }
        default: break;
    }
    if (!is_float) {
        int32_t g = cell_to_int(c);
        if (g <= 0) return 0;
        if (g > 31) g = 31;
        return 32u + static_cast<unsigned>(g);
    }
    // Expression: the integer part; group: the first two digits after the point.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '+')) ++i;
    if (i < text.size() && text[i] == '-') return 0;
    long e = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Growth stops once the value reaches 1000, which prevents overflow on long digit strings;
        // the limit of 7 below applies anyway.
        if (e < 1000) e = e * 10 + (text[i] - '0');
        ++i;
    }
    long g = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        // A missing second digit counts as 0, which makes 1.2 group 20.
        for (int d = 0; d < 2; ++d) {
            int digit = 0;
            if (i < text.size() && text[i] >= '0' && text[i] <= '9') digit = text[i++] - '0';
            g = g * 10 + digit;
        }
    }
    // A zero on one side only becomes 1: 2.0 gives 65 and 0.05 gives 37. When both are zero the
    // selector stays 0. The limits keep the largest result at 7 * 32 + 31 = 255, inside the table.
    if (e != 0 && g == 0) g = 1;
    if (g != 0 && e == 0) e = 1;
    if (e > 7) e = 7;
    if (g > 31) g = 31;
    return static_cast<unsigned>(e * 32 + g);
}

}  // namespace orvik::ev

namespace orvik {

// Finds where a `$$` Cell's text lay in the original subject, counting from 0. The outputs may be
// null and are written only on success.
bool match_part_span(const Cell* c, bool* on_record, std::size_t* start, std::size_t* length) {
    if (!c || !c->owner || c->owner->len == 0) return false;
    unsigned selector;
    if (c->owner->data[0] == '\x02' && c->owner->len == 1)
        selector = 0;
    else if (c->owner->data[0] == '\x03' && c->owner->len == 2)
        selector = static_cast<unsigned char>(c->owner->data[1]);
    else
        return false;
    // The name alone is not enough: the Cell must also be the very one registered for that
    // selector.
    if (selector >= ev::kParts || ev::part_slot(selector) != c) return false;
    const ev::LastMatch& lm = ev::last();
    if (!lm.valid) return false;
    std::optional<GroupPosition> pos = group_position(lm.result, selector / 32, selector % 32);
    if (!pos) return false;
    if (on_record) *on_record = lm.on_record;
    if (start) *start = lm.offset + pos->start;
    if (length) *length = pos->length;
    return true;
}

void note_last_match(const MatchResult& m, std::string_view subject, bool on_record) {
    ev::set_last_match(m, subject, on_record);
}

// The offsets in m must refer to the record's present text, since the matched part is cut from it
// here.
void set_record_match(const MatchResult& m) {
    std::string scratch;
    ev::set_last_match(m, cell_to_text(field_cell(0), scratch), true);
}

void forget_last_match() { ev::drop_last_match(); }

// A search without side effects on the match variables or the last match. The start counts from 0,
// and an array without subscripts is taken as a whole.
bool pattern_first_match(ValueRef* pattern, std::string_view text, std::size_t* start,
                         std::size_t* length) {
    ev::RegexUse use;
    ev::value_regex(pattern->cell, pattern->cell->depth && pattern->subscripts == 0, use);
    MatchResult m;
    bool ok = ev::regex_search(use.re, text, m);
    if (ok) {
        if (start) *start = m.offset;
        if (length) *length = m.length;
    }
    return ok;
}

}  // namespace orvik
