// $0, the field table and the field Cells: splitting by FS or by fixed widths
// (on first need), filling a field Cell from its span on first use, and keeping
// $0, the spans and NF consistent when a field or NF is assigned.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/diag.h"
#include "input/fields.h"
#include "input/record.h"
#include "input/separator.h"
#include "input/stream.h"
#include "platform/limits.h"
#include "values/vars.h"

namespace orvik {

bool g_split_pending = false;
bool (*g_match_part)(const Cell* c, MatchPart* part) = nullptr;
void (*g_forget_match)() = nullptr;

namespace {

// A field Cell with what it needs beside: its number, the record generation it
// was filled for, and the text it allocated (kept so that the next record's
// field text is copied into it instead of allocating again).
struct FieldSlot {
    Cell cell;  // first member: a field Cell's address is its slot's address
    uint64_t number = 0;
    uint64_t gen = 0;
    StrRep* text = nullptr;  // one reference held here
    std::size_t cap = 0;
};

const StrRep* field_owner() {
    static const StrRep* owner = str_static(std::string_view("\x01", 1));
    return owner;
}

struct Record {
    FieldSlot zero;             // $0
    StrRep* buf = nullptr;      // the record text; one reference held here
    std::size_t cap = 0;
    std::vector<FieldSpan> spans{FieldSpan{}};  // [0] is $0; size is NF + 1
    uint64_t gen = 1;           // a field Cell is current while its gen equals this
    bool due_now = false;       // the pending split takes FS as it was when it became due
    bool split_started = false; // the pending split has found its first fields
    std::size_t split_at = 0;   // where it goes on
    Separator fs;
    std::vector<std::size_t> widths;
    // A record read from a stream is not copied into $0 until $0 itself is
    // wanted: its text stays in the stream's buffer (fields are split and
    // filled from there) until that buffer is about to change.
    const InputStream* lazy_source = nullptr;
    const char* lazy_text = nullptr;
    std::size_t lazy_len = 0;
    std::vector<std::unique_ptr<FieldSlot>> dense;  // dense[k-1] is field k
    std::unordered_map<uint64_t, std::unique_ptr<FieldSlot>> sparse;
    std::string work, work2;
    // $0 is exactly fields 1..NF joined with joined_ofs, at their spans (set
    // by a field assignment; any other change of $0 or of the split clears it).
    bool joined = false;
    std::string joined_ofs;

    Record() {
        Cell& c = zero.cell;
        c.slot = kPermanentSlot;
        c.in_use = 1;
        c.var_flag = 1;
        c.owner = field_owner();
    }
};

Record* g_record = nullptr;

Record& make_record() {
    g_record = new Record();
    return *g_record;
}

inline Record& R() { return g_record ? *g_record : make_record(); }

const InputVars& vars() { return input_vars(); }

void set_count_cell(Cell* c, uint64_t n) {
    if (n <= 0x7fffffffu)
        cell_set_int(c, static_cast<int32_t>(n));
    else
        cell_set_float(c, static_cast<double>(n));
}

std::string_view text_of(Cell* c, std::string& scratch) { return cell_to_text(c, scratch); }

// A new owned text of `len` bytes with room for `cap`.
StrRep* text_with_room(std::size_t len, std::size_t cap) {
    StrRep* s = str_alloc(cap);
    s->len = len;
    s->data[len] = '\0';
    return s;
}

}  // namespace

void store_text_reusing(Cell* c, StrRep*& mine, std::size_t& cap, std::string_view t) {
    bool held = is_string_type(c->type) && c->v.s == mine && mine;
    if (mine && mine->refs == (held ? 2u : 1u) && cap >= t.size()) {
        if (t.size()) std::memmove(mine->data, t.data(), t.size());
        mine->len = t.size();
        mine->data[t.size()] = '\0';
        if (held)
            c->type = VT_STRING;
        else
            cell_set_str(c, str_ref(mine));
        return;
    }
    std::size_t room = t.size() < 48 ? 48 : t.size() + t.size() / 2;
    StrRep* s = text_with_room(t.size(), room);
    if (t.size()) std::memcpy(s->data, t.data(), t.size());
    cell_set_str(c, str_ref(s));
    if (mine) str_unref(mine);
    mine = s;
    cap = room;
}

namespace {

// $0 := t, without touching the spans.
void install(std::string_view t) {
    Record& r = R();
    store_text_reusing(&r.zero.cell, r.buf, r.cap, t);
    r.lazy_source = nullptr;
    r.joined = false;
}

// Marks every field Cell stale and makes the split pending.
void clear_fields() {
    Record& r = R();
    ++r.gen;
    r.joined = false;
    r.spans.resize(1);
    r.spans[0] = FieldSpan{0, r.lazy_source ? r.lazy_len : r.buf ? r.buf->len : 0};
    r.split_started = false;
    const InputVars& v = vars();
    r.due_now = !truth(v.delay);
    if (r.due_now && r.widths.empty() && !r.fs.current_for(v.fs))
        r.fs.prepare(v.fs, truth(v.ignorecase), truth(v.longest));
    g_split_pending = true;
}

std::unique_ptr<FieldSlot> new_slot(uint64_t k) {
    auto s = std::make_unique<FieldSlot>();
    s->number = k;
    s->cell.slot = kPermanentSlot;
    s->cell.in_use = 1;
    s->cell.var_flag = 1;
    s->cell.owner = field_owner();
    return s;
}

FieldSlot* slot_of(uint64_t n, bool create) {
    Record& r = R();
    if (n == 0) return &r.zero;
    if (n <= r.dense.size()) return r.dense[n - 1].get();
    uint64_t nf = r.spans.size() - 1;
    uint64_t dense_limit = std::max<uint64_t>({uint64_t{4096}, r.dense.size() * 2, nf});
    if (n <= dense_limit) {
        if (!create) return nullptr;
        while (r.dense.size() < n) {
            uint64_t k = r.dense.size() + 1;
            auto it = r.sparse.empty() ? r.sparse.end() : r.sparse.find(k);
            if (it != r.sparse.end()) {
                r.dense.push_back(std::move(it->second));
                r.sparse.erase(it);
                continue;
            }
            r.dense.push_back(new_slot(k));
        }
        return r.dense[n - 1].get();
    }
    auto it = r.sparse.find(n);
    if (it != r.sparse.end()) return it->second.get();
    if (!create) return nullptr;
    FieldSlot* p = r.sparse.emplace(n, new_slot(n)).first->second.get();
    return p;
}

// The text of span k of the current record, cut to the record (a fixed-width
// field may reach past its end).
std::string_view span_text(std::string_view rec, const FieldSpan& f) {
    if (f.start >= rec.size()) return {};
    return rec.substr(f.start, std::min(f.length, rec.size() - f.start));
}

void fill(FieldSlot* s) {
    Record& r = R();
    s->gen = r.gen;
    uint64_t nf = r.spans.size() - 1;
    if (s->number > nf) {
        cell_set_empty(&s->cell);
        return;
    }
    store_text_reusing(&s->cell, s->text, s->cap, span_text(record_text(), r.spans[s->number]));
    classify_text(&s->cell);
}

void split_by_widths(std::string_view t, std::vector<FieldSpan>& spans) {
    const auto& w = R().widths;
    std::size_t pos = 0;
    std::size_t k = 0;
    while (k < w.size() && pos < t.size()) {
        // A width past the end of the record ends the split there; the span
        // keeps its width for padding, but never so large that its end wraps.
        spans.push_back(FieldSpan{pos, std::min(w[k], SIZE_MAX - pos)});
        pos = w[k] >= t.size() - pos ? t.size() : pos + w[k];
        ++k;
    }
    if (k == w.size() && pos < t.size()) spans.push_back(FieldSpan{pos, t.size() - pos});
}

// The end of the non-blank run at i. Eight bytes at a time: every blank is a
// byte below 0x21, and the lowest byte the test flags is always one such.
inline std::size_t skip_word(const unsigned char* p, std::size_t i, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        while (i + 8 <= n) {
            uint64_t x;
            std::memcpy(&x, p + i, 8);
            uint64_t t = (x - 0x2121212121212121ULL) & ~x & 0x8080808080808080ULL;
            if (t == 0) {
                i += 8;
                continue;
            }
            std::size_t k = static_cast<std::size_t>(__builtin_ctzll(t)) >> 3;
            if (kBlankByte[p[i + k]]) return i + k;
            i += k + 1;
        }
    }
    while (i < n && !kBlankByte[p[i]]) ++i;
    return i;
}

constexpr std::size_t kSplitDone = SIZE_MAX;

// Splits `t` by a separator from position `i` (a fresh split skips one
// separator at the very start) until `spans` holds `want` fields after its
// first entry, or the text is used up. Returns where to go on from, or
// kSplitDone. So a reference to $1 does not split the rest of a long record.
std::size_t split_on(std::string_view t, const Separator& fs, std::vector<FieldSpan>& spans,
                     std::size_t i, bool fresh, std::size_t want) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(t.data());
    const std::size_t n = t.size();
    switch (fs.kind()) {
        case SepKind::Blanks:
            // The leading run is the one separator skipped at the start.
            if (fresh)
                while (i < n && kBlankByte[p[i]]) ++i;
            while (i < n) {
                if (spans.size() > want) return i;
                std::size_t s = i;
                i = skip_word(p, i, n);
                spans.push_back(FieldSpan{s, i - s});
                while (i < n && kBlankByte[p[i]]) ++i;
            }
            return kSplitDone;
        case SepKind::Char: {
            const unsigned char c = fs.byte();
            if (fresh && n && p[0] == c) i = 1;
            while (i < n) {
                if (spans.size() > want) return i;
                const void* q = std::memchr(p + i, c, n - i);
                std::size_t e = q ? static_cast<const unsigned char*>(q) - p : n;
                spans.push_back(FieldSpan{i, e - i});
                i = q ? e + 1 : n;
            }
            return kSplitDone;
        }
        default: {
            if (fresh) {
                SepMatch m = fs.find(t, 0);
                if (m.found && m.start == 0) i = m.length;
            }
            while (i < n) {
                if (spans.size() > want) return i;
                SepMatch m = fs.find(t, i);
                if (!m.found) {
                    spans.push_back(FieldSpan{i, n - i});
                    return kSplitDone;
                }
                spans.push_back(FieldSpan{i, m.start - i});
                i = m.start + m.length;
            }
            return kSplitDone;
        }
    }
    return kSplitDone;
}

void split_by_separator(std::string_view t, const Separator& fs, std::vector<FieldSpan>& spans) {
    split_on(t, fs, spans, 0, true, SIZE_MAX);
}

// Fields above `from` (to `to`) become stale, so that they read as empty.
void stale_above(uint64_t from, uint64_t to) {
    Record& r = R();
    for (uint64_t k = from + 1; k <= to && k <= r.dense.size(); ++k) r.dense[k - 1]->gen = 0;
    for (auto& e : r.sparse)
        if (e.first > from) e.second->gen = 0;
}

std::string ofs_text() {
    std::string scratch;
    return std::string(text_of(vars().ofs, scratch));
}

char fill_char() { return static_cast<char>(cell_to_char(vars().fieldfill)); }

// Pads with n fill bytes. A width no string can hold is exhausted memory:
// more than the machine has is refused here (an instrumented allocator would
// abort on it), and the allocator refuses sizes past its own limit itself,
// without the new-handler.
void append_fill(std::string& w, std::size_t n) {
    if (n > physical_memory()) report_error(6000);
    try {
        w.append(n, fill_char());
    } catch (const std::length_error&) {
        report_error(6000);
    } catch (const std::bad_alloc&) {
        report_error(6000);
    }
}

// $0 := the fields 1..count joined with OFS; the spans move to their new places.
void rebuild_record(uint64_t count) {
    Record& r = R();
    std::string_view old = record_text();
    if (count == 0 || old.empty()) {
        install({});
        for (auto& f : r.spans) f = FieldSpan{};
        return;
    }
    std::string ofs = ofs_text();
    std::string& w = r.work2;
    w.clear();
    for (uint64_t k = 1; k <= count && k < r.spans.size(); ++k) {
        if (k > 1) w += ofs;
        std::string_view t = span_text(old, r.spans[k]);
        r.spans[k].start = w.size();
        r.spans[k].length = t.size();
        w.append(t);
    }
    install(w);
    r.spans[0] = FieldSpan{0, w.size()};
}

// Puts `v` into $0 as the text of field n (fixed widths pad with FIELDFILL).
void set_field_text(uint64_t n, std::string_view v) {
    Record& r = R();
    auto& sp = r.spans;
    const uint64_t nf = sp.size() - 1;
    std::string_view old = record_text();
    std::string& w = r.work;
    const bool fixed = !r.widths.empty();
    if (n <= nf) {
        FieldSpan f = sp[n];
        std::size_t s = std::min(f.start, old.size());
        std::size_t e = std::min(f.start + f.length, old.size());
        w.assign(old.substr(0, s));
        if (fixed) {
            std::size_t put = std::min(v.size(), f.length);
            w.append(v.substr(0, put));
            append_fill(w, f.length - put);
            w.append(old.substr(e));
        } else {
            w.append(v);
            w.append(old.substr(e));
            sp[n].start = s;
            sp[n].length = v.size();
            std::ptrdiff_t d = static_cast<std::ptrdiff_t>(v.size()) - static_cast<std::ptrdiff_t>(e - s);
            for (uint64_t k = n + 1; k <= nf; ++k) sp[k].start += d;
        }
    } else {
        w.assign(old);
        uint64_t k = nf;
        const std::size_t nw = r.widths.size();
        if (fixed && k < nw) {
            std::size_t end_nf = sp[nf].start + sp[nf].length;
            if (w.size() < end_nf) append_fill(w, end_nf - w.size());
            while (k < nw && k < n) {
                ++k;
                std::size_t wk = r.widths[k - 1];
                std::size_t st = w.size();
                if (k == n) {
                    std::size_t put = std::min(v.size(), wk);
                    w.append(v.substr(0, put));
                    append_fill(w, wk - put);
                } else {
                    append_fill(w, wk);
                }
                sp.push_back(FieldSpan{st, wk});
            }
        }
        if (k < n) {
            std::string ofs = ofs_text();
            while (k < n) {
                ++k;
                w += ofs;
                if (k == n) {
                    sp.push_back(FieldSpan{w.size(), v.size()});
                    w.append(v);
                } else {
                    sp.push_back(FieldSpan{w.size(), 0});
                }
            }
        }
    }
    install(w);
    sp[0] = FieldSpan{0, w.size()};
}

// The text of a value; an integer is written into `digits` (as cell_to_text
// writes it, without going through a format call).
std::string_view value_text(const Cell* c, char (&digits)[16], std::string& scratch) {
    if (c->type == VT_INT) {
        auto res = std::to_chars(digits, digits + sizeof digits, c->v.i);
        return std::string_view(digits, static_cast<std::size_t>(res.ptr - digits));
    }
    return cell_to_text(c, scratch);
}

// Field n := v when OFS joins the fields again (no fixed widths, RETAIN_FS
// off): $0 becomes fields 1..max(NF, n) joined with OFS, field n being v and
// new fields between empty (the same text that replacing the field in place
// and then rejoining gives). While $0 is still such a join with the same OFS,
// only field n's part is replaced.
void join_with_field(uint64_t n, std::string_view v) {
    Record& r = R();
    auto& sp = r.spans;
    const uint64_t nf = sp.size() - 1;
    std::string_view old = record_text();
    std::string scratch;
    std::string_view ofs = text_of(vars().ofs, scratch);
    std::string& w = r.work;
    auto put = [](char*& o, std::string_view t) {
        if (!t.empty()) std::memcpy(o, t.data(), t.size());
        o += t.size();
    };
    if (r.joined && n <= nf && ofs == std::string_view(r.joined_ofs)) {
        const FieldSpan f = sp[n];
        w.resize(old.size() - f.length + v.size());
        char* o = w.data();
        put(o, old.substr(0, f.start));
        put(o, v);
        put(o, old.substr(f.start + f.length));
        const std::size_t at = f.start + v.size();
        sp[n].length = v.size();
        if (at != f.start + f.length) {
            for (uint64_t k = n + 1; k <= nf; ++k) sp[k].start = sp[k].start - (f.start + f.length) + at;
        }
    } else {
        const uint64_t count = std::max(nf, n);
        if (count > nf) sp.resize(count + 1);
        std::size_t total = v.size() + ofs.size() * (count - 1);
        for (uint64_t k = 1; k <= nf; ++k)
            if (k != n) total += span_text(old, sp[k]).size();
        w.resize(total);
        char* const base = w.data();
        char* o = base;
        for (uint64_t k = 1; k <= count; ++k) {
            if (k > 1) put(o, ofs);
            std::string_view t = k == n ? v : k <= nf ? span_text(old, sp[k]) : std::string_view();
            sp[k] = FieldSpan{static_cast<std::size_t>(o - base), t.size()};
            put(o, t);
        }
    }
    install(w);
    sp[0] = FieldSpan{0, w.size()};
    r.joined = true;
    r.joined_ofs.assign(ofs);
}

}  // namespace

// ---- public -----------------------------------------------------------------

void materialize_record() {
    Record& r = R();
    if (!r.lazy_source) return;
    install(std::string_view(r.lazy_text, r.lazy_len));
    classify_text(&r.zero.cell);
}

bool record_is_lazy_in(const InputStream* s) { return g_record && g_record->lazy_source == s; }

Cell* record_cell() {
    Record& r = R();
    if (r.lazy_source) materialize_record();
    return &r.zero.cell;
}

std::string_view record_text() {
    Record& r = R();
    if (r.lazy_source) return std::string_view(r.lazy_text, r.lazy_len);
    Cell* c = &r.zero.cell;
    if (is_string_type(c->type)) return c->text();
    static std::string scratch;
    return cell_to_text(c, scratch);
}

long long field_number(const Cell* c) {
    if (!c || c->owner != field_owner()) return -1;
    return static_cast<long long>(reinterpret_cast<const FieldSlot*>(c)->number);
}

Cell* field_cell(long long n) {
    if (n <= 0) return record_cell();
    if (g_split_pending) split_until(static_cast<uint64_t>(n));
    FieldSlot* s = slot_of(static_cast<uint64_t>(n), true);
    if (s->gen != R().gen) fill(s);
    return &s->cell;
}

void split_pending_record() {
    if (g_split_pending) split_record();
}

uint32_t field_count() {
    if (g_split_pending) split_record();
    uint64_t n = R().spans.size() - 1;
    return n > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(n);
}

void set_record(std::string_view text) { record_new(text); }

void classify_text(Cell* c) {
    // Only a text whose first non-blank is a digit, a sign or a point can be a
    // number: most records and fields are decided by one look.
    std::string_view t = c->text();
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i == t.size() || !((t[i] >= '0' && t[i] <= '9') || t[i] == '+' || t[i] == '-' || t[i] == '.')) {
        c->type = VT_STRING;
        return;
    }
    // Digits that do not start with 0 (so no octal or hexadecimal form) make
    // an integer text unless a point or an exponent letter follows them; a
    // point makes it a decimal one. Anything else takes the full scanner.
    std::size_t j = i + (t[i] == '+' || t[i] == '-');
    if (j < t.size() && t[j] >= '1' && t[j] <= '9') {
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        if (j == t.size()) {
            c->type = VT_INT_STRING;
            return;
        }
        char d = t[j];
        if (d == '.') {
            c->type = VT_FLOAT_STRING;
            return;
        }
        if (d != 'e' && d != 'E' && d != 'd' && d != 'D') {
            c->type = VT_INT_STRING;
            return;
        }
    }
    cell_classify(c);
}

void record_new(std::string_view text) {
    install(text);
    classify_text(&R().zero.cell);
    clear_fields();
}

void record_new_lazy(const InputStream* source, std::string_view text) {
    Record& r = R();
    r.lazy_source = source;
    r.lazy_text = text.data();
    r.lazy_len = text.size();
    clear_fields();
}

void record_assigned() {
    Record& r = R();
    r.lazy_source = nullptr;  // the value stored into the Cell wins
    Cell* d = &r.zero.cell;
    if (is_string_type(d->type) && d->v.s != r.buf && !d->v.s->is_static) {
        // An owned text becomes the record's text as it is, without a copy; it
        // is rewritten in place later only while nobody else holds it.
        StrRep* s = str_ref(d->v.s);
        if (r.buf) str_unref(r.buf);
        r.buf = s;
        r.cap = s->len;
    } else if (!(is_string_type(d->type) && d->v.s == r.buf && r.buf)) {
        std::string scratch;
        std::string copy(cell_to_text(d, scratch));
        install(copy);
    }
    d->type = VT_STRING;
    classify_text(d);
    clear_fields();
}

void match_cell_assigned(Cell* c) {
    MatchPart part;
    if (g_match_part && g_match_part(c, &part) && part.in_record) {
        std::string_view old = record_text();
        std::size_t s = std::min(part.start, old.size());
        std::size_t e = std::min(part.start + part.length, old.size());
        std::string scratch;
        std::string_view v = cell_to_text(c, scratch);
        Record& r = R();
        r.work.assign(old.substr(0, s));
        r.work.append(v);
        r.work.append(old.substr(e));
        install(r.work);
        cell_classify(&r.zero.cell);
        clear_fields();
    }
}

void settle_pending_split() {
    if (g_split_pending && R().due_now) split_record();
}

void split_until(uint64_t want) {
    Record& r = R();
    std::string_view t = record_text();
    if (!r.split_started) {
        r.split_started = true;
        r.spans.resize(1);
        r.spans[0] = FieldSpan{0, t.size()};
        if (!r.widths.empty()) {
            split_by_widths(t, r.spans);
            r.split_at = kSplitDone;
        } else {
            if (!r.due_now) {
                const InputVars& v = vars();
                if (!r.fs.current_for(v.fs)) r.fs.prepare(v.fs, truth(v.ignorecase), truth(v.longest));
            }
            // From here on the rest of this record is split with this separator.
            r.due_now = true;
            r.split_at = split_on(t, r.fs, r.spans, 0, true, want);
        }
    } else {
        r.split_at = split_on(t, r.fs, r.spans, r.split_at, false, want);
    }
    if (r.split_at != kSplitDone) return;
    g_split_pending = false;
    r.due_now = false;
    set_count_cell(vars().nf, r.spans.size() - 1);
}

void split_record() { split_until(UINT64_MAX); }

void assign_field(uint64_t n) {
    Record& r = R();
    if (g_split_pending) split_record();
    FieldSlot* s = slot_of(n, true);
    const uint64_t nf = r.spans.size() - 1;
    if (r.widths.empty() && !truth(vars().retain_fs)) {
        char digits[16];
        std::string scratch;
        join_with_field(n, value_text(&s->cell, digits, scratch));
    } else {
        std::string scratch;
        std::string value(cell_to_text(&s->cell, scratch));
        set_field_text(n, value);
        if (!truth(vars().retain_fs)) rebuild_record(std::max(nf, n));
    }
    if (n > nf) {
        set_count_cell(vars().nf, n);
        if (n > nf + 1) stale_above(nf, n - 1);  // new fields between are fill or empty
    }
    s->gen = r.gen;  // the Cell keeps the value assigned
}

void assign_nf() {
    Record& r = R();
    // Read before a pending split stores the count into NF.
    int32_t v = cell_to_int(vars().nf);
    if (g_split_pending) split_record();
    const uint64_t cnt = r.spans.size() - 1;
    const uint64_t want = v < 0 ? 0 : static_cast<uint64_t>(v);
    std::string_view old = record_text();
    if (want < cnt) {
        std::size_t cut = old.size();
        if (want > 0) cut = std::min(r.spans[want].start + r.spans[want].length, old.size());
        r.work.assign(old.substr(0, cut));
        install(r.work);
        r.spans.resize(want + 1);
        r.spans[0] = FieldSpan{0, cut};
        stale_above(want, cnt);
    } else if (want > cnt) {
        std::size_t end = std::min(r.spans[cnt].start + r.spans[cnt].length, old.size());
        std::string ofs = ofs_text();
        r.work.assign(old.substr(0, end));
        r.spans.reserve(want + 1);
        for (uint64_t k = cnt; k < want; ++k) {
            r.work += ofs;
            r.spans.push_back(FieldSpan{r.work.size(), 0});
        }
        install(r.work);
        r.spans[0] = FieldSpan{0, r.work.size()};
        stale_above(cnt, want);
    }
    set_count_cell(vars().nf, want);
}

bool assign_field_widths(const Cell* value) {
    if (!is_string_type(value->type)) return false;
    std::string_view t = value->text();
    std::vector<std::size_t> w;
    std::size_t i = 0;
    auto blank = [&](std::size_t j) { return j < t.size() && (t[j] == ' ' || t[j] == '\t'); };
    while (blank(i)) ++i;
    while (i < t.size()) {
        if (t[i] < '0' || t[i] > '9') return false;
        std::size_t v = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            std::size_t d = static_cast<std::size_t>(t[i] - '0');
            if (v > (SIZE_MAX - d) / 10) return false;
            v = v * 10 + d;
            ++i;
        }
        w.push_back(v);
        if (i < t.size() && !blank(i)) return false;
        while (blank(i)) ++i;
    }
    if (w.empty()) return false;
    R().widths = std::move(w);
    return true;
}

const std::vector<std::size_t>& field_widths() { return R().widths; }

void split_text(std::string_view text, const Cell* separator, std::vector<FieldSpan>& out) {
    static Separator* sep = new Separator();
    const InputVars& v = vars();
    // A full check of the value each time: the argument may be a temporary
    // that sits where an earlier, different one did.
    sep->prepare(separator ? separator : v.fs, truth(v.ignorecase), truth(v.longest));
    split_by_separator(text, *sep, out);
}

const std::vector<FieldSpan>& field_spans() {
    if (g_split_pending) split_record();
    return R().spans;
}

void reset_record_state() {
    Record& r = R();
    r.widths.clear();
    install({});
    cell_classify(&r.zero.cell);
    ++r.gen;
    r.spans.assign(1, FieldSpan{});
    g_split_pending = false;
    r.due_now = false;
    r.split_started = false;
}

}  // namespace orvik
