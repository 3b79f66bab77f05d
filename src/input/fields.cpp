// $0, the field table and the field Cells: splitting by FS or by fixed widths
// (on first need), filling a field Cell from its span on first use, and keeping
// $0, the spans and NF consistent when a field or NF is assigned.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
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
#include "values/reference.h"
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
    uint64_t number : 63 = 0;
    // Assigned, its value not yet joined into $0 (Record::pending). A bit
    // beside the number: a wide record holds a million slots.
    uint64_t pending : 1 = 0;
    uint64_t gen = 0;
    StrRep* text = nullptr;  // one reference held here
    std::size_t cap = 0;
    // The text before, still held elsewhere when it was replaced (a variable
    // that took the field's value, say); one reference held here. When those
    // holders have let it go it serves again instead of a new allocation.
    StrRep* spare = nullptr;
    std::size_t spare_cap = 0;
};

const StrRep* g_field_owner = nullptr;

const StrRep* field_owner() {
    if (!g_field_owner) g_field_owner = str_static(std::string_view("\x01", 1));
    return g_field_owner;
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
    std::vector<FieldSlot*> dense;  // dense[k-1] is field k
    std::unordered_map<uint64_t, std::unique_ptr<FieldSlot>> sparse;
    // Where the dense slots live: blocks of kSlotBlock, so a field costs no
    // allocation of its own. A sparse slot that dense takes over stays where it
    // is (a Cell keeps its address), owned from `adopted`.
    std::vector<std::unique_ptr<FieldSlot[]>> blocks;
    std::size_t block_used = 0;
    std::vector<std::unique_ptr<FieldSlot>> adopted;
    std::string work, work2;
    // $0 is exactly fields 1..NF joined with joined_ofs, at their spans (set
    // by a field assignment; any other change of $0 or of the split clears it).
    bool joined = false;
    std::string joined_ofs;
    // Field assignments not yet joined into $0: the fields listed (their Cells hold
    // the values) and the others, at their spans in $0's text as it is, joined with
    // joined_ofs (OFS at the last of the assignments) make the record. The join is
    // made when $0 is next wanted, once for any number of assignments.
    std::vector<uint64_t> pending;

    Record() {
        Cell& c = zero.cell;
        c.slot = kPermanentSlot;
        c.in_use = 1;
        c.var_flag = 1;
        c.owner = field_owner();
    }
};

Record* g_record = nullptr;

}  // namespace

// $0's Cell was handed out since the scan loop began the current action (or read the
// record): whoever holds it may read it after a later field assignment, so those
// rebuild $0 at once.
bool g_record_exposed = false;

namespace {

Record& make_record() {
    g_record = new Record();
    return *g_record;
}

inline Record& R() { return g_record ? *g_record : make_record(); }

// record_text() for this file's own many uses.
inline std::string_view rec_text(Record& r) {
    if (r.lazy_source) return std::string_view(r.lazy_text, r.lazy_len);
    const Cell* c = &r.zero.cell;
    if (is_string_type(c->type)) return c->text();
    return record_text();
}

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

// The room of a text of at least n bytes, with the rest of the allocator's
// block: it hands out 16-byte steps, 8 bytes of each being its own, and at
// least 24 bytes.
inline std::size_t room_for(std::size_t n) {
    constexpr std::size_t head = offsetof(StrRep, data) + 1;  // and the NUL
    if (n > SIZE_MAX / 4) return n;
    std::size_t bytes = std::max<std::size_t>(head + n, 24);
    bytes = ((bytes + 8 + 15) & ~std::size_t{15}) - 8;
    return bytes - head;
}

// Whether Cell c holds text t as its value.
inline bool cell_holds(const Cell* c, const StrRep* t) { return is_string_type(c->type) && c->v.s == t; }

// Whether a text its keeper (a field slot, the record) holds is private to it:
// its references are the keeper's own and, when the Cell holds it, the Cell's.
// No variable, element or temporary shares it, so overwriting it in place
// changes no value anyone else can see.
inline bool private_text(const Cell* c, const StrRep* t) {
    return t && t->refs == (cell_holds(c, t) ? 2u : 1u);
}

// A private text with the room takes the bytes of t (which may lie in it).
inline void overwrite_text(StrRep* m, std::string_view t) {
    move_bytes(m->data, t.data(), t.size());
    m->len = t.size();
    m->data[t.size()] = '\0';
}

// Whether `mine` may be overwritten with n bytes: private, with the room.
inline bool text_free_for(const Cell* c, const StrRep* mine, std::size_t cap, std::size_t n) {
    return private_text(c, mine) && cap >= n;
}

void store_text_reusing(Cell* c, StrRep*& mine, std::size_t& cap, std::string_view t) {
    if (text_free_for(c, mine, cap, t.size())) {
        const bool held = cell_holds(c, mine);
        overwrite_text(mine, t);
        if (!held) {
            // cell_set_str without the call: the Cell's own value goes.
            StrRep* before = is_string_type(c->type) ? c->v.s : nullptr;
            c->v.s = str_ref(mine);
            str_unref(before);
        }
        c->type = VT_STRING;
        return;
    }
    // A first text fits (a million fields of a wide record cost no more than
    // their bytes); a text that grows takes half as much again, so a slot
    // that sees longer and longer values is reallocated a few times only.
    std::size_t room = room_for(mine ? t.size() + t.size() / 2 : t.size());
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

void drop_pending(Record& r);

// Marks every field Cell stale and makes the split pending, $0 being `len`
// bytes long.
__attribute__((always_inline)) inline void clear_fields_of(Record& r, std::size_t len) {
    if (!r.pending.empty()) drop_pending(r);  // the new text replaces the join
    ++r.gen;
    r.joined = false;
    if (r.spans.size() != 1) r.spans.resize(1);
    r.spans[0] = FieldSpan{0, len};
    r.split_started = false;
    const InputVars& v = vars();
    r.due_now = !truth(v.delay);
    if (r.due_now && r.widths.empty() && !r.fs.current_for(v.fs))
        r.fs.prepare(v.fs, truth(v.ignorecase), truth(v.longest));
    g_split_pending = true;
}

inline void clear_fields() {
    Record& r = R();
    clear_fields_of(r, r.lazy_source ? r.lazy_len : r.buf ? r.buf->len : 0);
}

void init_slot(FieldSlot* s, uint64_t k) {
    s->number = k;
    s->cell.slot = kPermanentSlot;
    s->cell.in_use = 1;
    s->cell.var_flag = 1;
    s->cell.owner = field_owner();
}

std::unique_ptr<FieldSlot> new_slot(uint64_t k) {
    auto s = std::make_unique<FieldSlot>();
    init_slot(s.get(), k);
    return s;
}

constexpr std::size_t kSlotBlock = 256;

// The slot of dense field k, the next one of the current block.
FieldSlot* block_slot(Record& r, uint64_t k) {
    if (r.blocks.empty() || r.block_used == kSlotBlock) {
        r.blocks.emplace_back(new FieldSlot[kSlotBlock]);
        r.block_used = 0;
    }
    FieldSlot* s = &r.blocks.back()[r.block_used++];
    init_slot(s, k);
    return s;
}

FieldSlot* slot_of_slow(uint64_t n, bool create) {
    Record& r = R();
    if (n == 0) return &r.zero;
    if (n <= r.dense.size()) return r.dense[n - 1];
    uint64_t nf = r.spans.size() - 1;
    uint64_t dense_limit = std::max<uint64_t>({uint64_t{4096}, r.dense.size() * 2, nf});
    if (n <= dense_limit) {
        if (!create) {
            // A slot made while n lay beyond the dense table's reach (NF has
            // grown since) is still in the sparse one.
            auto it = r.sparse.find(n);
            return it == r.sparse.end() ? nullptr : it->second.get();
        }
        while (r.dense.size() < n) {
            uint64_t k = r.dense.size() + 1;
            auto it = r.sparse.empty() ? r.sparse.end() : r.sparse.find(k);
            if (it != r.sparse.end()) {
                r.dense.push_back(it->second.get());
                r.adopted.push_back(std::move(it->second));
                r.sparse.erase(it);
                continue;
            }
            r.dense.push_back(block_slot(r, k));
        }
        return r.dense[n - 1];
    }
    auto it = r.sparse.find(n);
    if (it != r.sparse.end()) return it->second.get();
    if (!create) return nullptr;
    FieldSlot* p = r.sparse.emplace(n, new_slot(n)).first->second.get();
    return p;
}

inline FieldSlot* slot_of(uint64_t n, bool create) {
    Record& r = R();
    if (n - 1 < r.dense.size()) return r.dense[n - 1];
    return slot_of_slow(n, create);
}

// The text of span k of the current record, cut to the record (a fixed-width
// field may reach past its end).
inline std::string_view span_text(std::string_view rec, const FieldSpan& f) {
    if (f.start >= rec.size()) return {};
    return rec.substr(f.start, std::min(f.length, rec.size() - f.start));
}

// quick_text_type for a text with a NUL byte after its n bytes: the scans
// stop at that byte (a NUL is neither blank nor digit) without counting. A
// NUL inside the text ends a digit run as any non-digit would.
inline uint8_t quick_text_type_nul(const char* p, std::size_t n) {
    const unsigned char f0 = static_cast<unsigned char>(p[0]);
    if (f0 > '9') return VT_STRING;
    std::size_t i = 0;
    while (p[i] == ' ' || p[i] == '\t') ++i;
    if (i >= n) return VT_STRING;
    const char f = p[i];
    if (!((f >= '0' && f <= '9') || f == '+' || f == '-' || f == '.')) return VT_STRING;
    std::size_t j = i + (f == '+' || f == '-');
    if (p[j] >= '1' && p[j] <= '9') {
        const std::size_t d0 = j;
        while (static_cast<unsigned char>(p[j] - '0') < 10) ++j;
        const char d = p[j];
        if (j >= n) return digit_run_type(p + d0, j - d0, f == '-');
        if (d == '.') return VT_FLOAT_STRING;
        if (d != 'e' && d != 'E' && d != 'd' && d != 'D') return digit_run_type(p + d0, j - d0, f == '-');
    }
    return 0;
}

// The record's text as the fields were split from it; false when $0 holds
// no text.
__attribute__((always_inline)) inline bool record_text_of(const Record& r, std::string_view& rec) {
    if (r.lazy_source)
        rec = std::string_view(r.lazy_text, r.lazy_len);
    else if (is_string_type(r.zero.cell.type))
        rec = r.zero.cell.text();
    else
        return false;
    return true;
}

// A field Cell whose text was just refilled takes the type of that text.
__attribute__((always_inline)) inline void type_field_text(Cell* c, const char* text, std::size_t len) {
    const uint8_t ty = quick_text_type_nul(text, len);
    c->type = VT_STRING;
    if (ty)
        c->type = ty;
    else
        cell_classify(c);
}

// A field Cell is refilled for a new record by the first of three tiers that
// applies; the conditions that choose a tier:

// Field k of the current record exists (k <= NF): there is a text to fill in.
inline bool within_nf(const Record& r, uint64_t k) { return k < r.spans.size(); }

// Tier 1: the Cell still holds the text this slot filled it with, and nobody
// took a reference to it since (the field was only read, never assigned or
// copied into a variable).
inline bool only_read_since_fill(const FieldSlot* s) {
    return cell_holds(&s->cell, s->text) && private_text(&s->cell, s->text);
}

// Tier 2: the Cell holds another value (it was assigned, or took another
// field's value) or its text is shared, but one of the slot's two texts (its
// own, else the spare) is private and has the room for n bytes.
inline StrRep** private_text_with_room(FieldSlot* s, std::size_t n) {
    if (text_free_for(&s->cell, s->text, s->cap, n)) return &s->text;
    if (text_free_for(&s->cell, s->spare, s->spare_cap, n)) return &s->spare;
    return nullptr;
}

// Tier 3 (fill) takes the general steps: any text the slot cannot reuse is
// kept as the spare while someone else holds it, and a new one is made.

// Tier 1: the text is overwritten in place. False (nothing done) when the
// tier does not apply or the text lacks the room.
inline bool fill_in_place(Record& r, FieldSlot* s) {
    const uint64_t k = s->number;
    if (!within_nf(r, k) || !only_read_since_fill(s)) return false;
    std::string_view rec;
    if (!record_text_of(r, rec)) return false;
    const std::string_view t = span_text(rec, r.spans[k]);
    if (s->cap < t.size()) return false;
    StrRep* m = s->text;
    s->gen = r.gen;
    overwrite_text(m, t);
    type_field_text(&s->cell, m->data, t.size());
    return true;
}

// Tier 2: the private text is overwritten and becomes the Cell's value, as the
// general steps of fill would leave it. False (nothing done) when the tier
// does not apply.
__attribute__((noinline)) bool fill_other_in_place(Record& r, FieldSlot* s) {
    const uint64_t k = s->number;
    Cell* c = &s->cell;
    if (!within_nf(r, k)) return false;
    std::string_view rec;
    if (!record_text_of(r, rec)) return false;
    const std::string_view t = span_text(rec, r.spans[k]);
    StrRep** which = private_text_with_room(s, t.size());
    if (!which) return false;
    if (which == &s->spare) {
        std::swap(s->text, s->spare);
        std::swap(s->cap, s->spare_cap);
    }
    StrRep* m = s->text;
    s->gen = r.gen;
    overwrite_text(m, t);
    if (!cell_holds(c, m)) {
        // The Cell's own value goes, as in store_text_reusing.
        StrRep* before = is_string_type(c->type) ? c->v.s : nullptr;
        c->v.s = str_ref(m);
        str_unref(before);
    }
    type_field_text(c, m->data, t.size());
    return true;
}

void fill(FieldSlot* s) {
    Record& r = R();
    s->gen = r.gen;
    if (!within_nf(r, s->number)) {
        cell_set_empty(&s->cell);
        return;
    }
    const std::string_view t = span_text(rec_text(r), r.spans[s->number]);
    StrRep** which = private_text_with_room(s, t.size());
    if (which != &s->text) {
        if (which) {
            std::swap(s->text, s->spare);
            std::swap(s->cap, s->spare_cap);
        } else if (s->text) {
            if (s->spare) str_unref(s->spare);
            s->spare = str_ref(s->text);
            s->spare_cap = s->cap;
        }
    }
    store_text_reusing(&s->cell, s->text, s->cap, t);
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

// OFS as a text: its own when it holds one, else converted into scratch.
inline std::string_view ofs_view(std::string& scratch) {
    Cell* c = vars().ofs;
    return is_string_type(c->type) ? c->text() : text_of(c, scratch);
}

std::string ofs_text() {
    std::string scratch;
    return std::string(ofs_view(scratch));
}

char fill_char() { return static_cast<char>(cell_to_char(vars().fieldfill)); }

// Pads with n fill bytes. A width no string can hold is exhausted memory:
// more than the machine has is refused here (an instrumented allocator would
// abort on it), and the allocator refuses sizes past its own limit itself,
// without the new-handler.
void append_fill(std::string& w, std::size_t n) {
    if (n > physical_memory()) report_error(E_NO_MEMORY);
    try {
        w.append(n, fill_char());
    } catch (const std::length_error&) {
        report_error(E_NO_MEMORY);
    } catch (const std::bad_alloc&) {
        report_error(E_NO_MEMORY);
    }
}

// $0 := the fields 1..count joined with OFS; the spans move to their new places.
void rebuild_record(uint64_t count) {
    Record& r = R();
    std::string_view old = rec_text(R());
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
    std::string_view old = rec_text(R());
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
    if (is_string_type(c->type)) return c->text();
    if (c->type == VT_INT) {
        auto res = std::to_chars(digits, digits + sizeof digits, c->v.i);
        return std::string_view(digits, static_cast<std::size_t>(res.ptr - digits));
    }
    return cell_to_text(c, scratch);
}

// Bytes a short field is copied as, in one block, when the join goes straight
// into $0's own text (which then keeps that much room past the join).
constexpr std::size_t kBlock = 16;

// a == b for the short separators compared here, without a library call.
inline bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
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
    std::string_view old = rec_text(R());
    std::string scratch;
    std::string_view ofs = ofs_view(scratch);
    std::string& w = r.work;
    auto put = [](char*& o, std::string_view t) {
        move_bytes(o, t.data(), t.size());
        o += t.size();
    };
    std::size_t in_place = SIZE_MAX;  // the new length when $0's own text was edited
    const bool same_ofs = same_text(ofs, r.joined_ofs);
    if (r.joined && n <= nf && same_ofs) {
        const FieldSpan f = sp[n];
        const std::size_t len = old.size() - f.length + v.size();
        StrRep* b = r.buf;
        const Cell* z = &r.zero.cell;
        // $0's text, held by nobody else, with the room and not the source of
        // the value: only the field's part and what follows it move.
        if (!r.lazy_source && b && is_string_type(z->type) && z->v.s == b && b->refs == 2 &&
            r.cap >= len && old.data() == b->data &&
            (v.empty() || v.data() + v.size() <= b->data || v.data() > b->data + r.cap)) {
            const std::size_t tail = f.start + f.length;
            if (v.size() != f.length) move_bytes(b->data + f.start + v.size(), b->data + tail, old.size() - tail);
            move_bytes(b->data + f.start, v.data(), v.size());
            b->len = len;
            b->data[len] = '\0';
            in_place = len;
        } else {
            w.resize(len);
            char* o = w.data();
            put(o, old.substr(0, f.start));
            put(o, v);
            put(o, old.substr(f.start + f.length));
        }
        const std::size_t at = f.start + v.size();
        sp[n].length = v.size();
        if (at != f.start + f.length) {
            for (uint64_t k = n + 1; k <= nf; ++k) sp[k].start = sp[k].start - (f.start + f.length) + at;
        }
    } else {
        const uint64_t count = std::max(nf, n);
        if (count > nf) sp.resize(count + 1);
        // A record still in the stream's buffer is joined straight into $0's
        // own text when that is free and has the room for the most the join
        // can take (the fields lie apart within the record).
        StrRep* b = r.buf;
        const std::size_t bound = old.size() + v.size() + ofs.size() * (count - 1);
        bool direct = r.lazy_source && text_free_for(&r.zero.cell, b, r.cap, bound + kBlock) &&
                      (v.empty() || v.data() + v.size() <= b->data || v.data() > b->data + r.cap);
        if (r.lazy_source && !direct) {
            // $0 gets a text of its own with that room (the one before goes
            // when nothing else holds it; the Cell lets go of it below).
            const std::size_t room = (bound + kBlock) + (bound + kBlock) / 2;
            StrRep* nb = text_with_room(0, room);
            if (b) str_unref(b);
            r.buf = b = nb;
            r.cap = room;
            direct = true;
        }
        char* base;
        char* o;
        if (direct) {
            // The room past the join lets a short field go as one block of
            // kBlock bytes when the record holds that many from its start.
            base = o = b->data;
            const char* const rec_end = old.data() + old.size();
            const bool one = ofs.size() == 1;
            for (uint64_t k = 1; k <= count; ++k) {
                if (k > 1) {
                    if (one)
                        *o++ = ofs[0];
                    else
                        put(o, ofs);
                }
                std::string_view t = k == n ? v : k <= nf ? span_text(old, sp[k]) : std::string_view();
                sp[k] = FieldSpan{static_cast<std::size_t>(o - base), t.size()};
                if (k != n && !t.empty() && t.size() <= kBlock && rec_end - t.data() >= static_cast<std::ptrdiff_t>(kBlock)) {
                    std::memcpy(o, t.data(), kBlock);
                    o += t.size();
                } else {
                    put(o, t);
                }
            }
        } else {
            std::size_t total = v.size() + ofs.size() * (count - 1);
            for (uint64_t k = 1; k <= nf; ++k)
                if (k != n) total += span_text(old, sp[k]).size();
            w.resize(total);
            base = o = w.data();
            for (uint64_t k = 1; k <= count; ++k) {
                if (k > 1) put(o, ofs);
                std::string_view t = k == n ? v : k <= nf ? span_text(old, sp[k]) : std::string_view();
                sp[k] = FieldSpan{static_cast<std::size_t>(o - base), t.size()};
                put(o, t);
            }
        }
        if (direct) {
            // What install leaves: the Cell holds the record's text.
            const std::size_t len = static_cast<std::size_t>(o - base);
            b->len = len;
            b->data[len] = '\0';
            Cell* z = &r.zero.cell;
            if (!(is_string_type(z->type) && z->v.s == b)) {
                StrRep* before = is_string_type(z->type) ? z->v.s : nullptr;
                z->v.s = str_ref(b);
                str_unref(before);
            }
            r.lazy_source = nullptr;
            in_place = len;
        }
    }
    if (in_place != SIZE_MAX) {
        r.zero.cell.type = VT_STRING;  // as install leaves it
        sp[0] = FieldSpan{0, in_place};
    } else {
        install(w);
        sp[0] = FieldSpan{0, w.size()};
    }
    if (!same_ofs) r.joined_ofs.assign(ofs);
    r.joined = true;
}

__attribute__((noinline)) void drop_pending(Record& r) {
    for (uint64_t k : r.pending)
        if (FieldSlot* f = slot_of(k, false)) f->pending = false;
    r.pending.clear();
}

// $0 := fields 1..NF joined with joined_ofs, the pending ones from their Cells.
__attribute__((noinline)) void join_pending(Record& r) {
    std::vector<uint64_t>& p = r.pending;
    std::sort(p.begin(), p.end());
    // Not rec_text: for a $0 without text that asks record_text, which joins.
    std::string_view old;
    std::string converted;
    if (!record_text_of(r, old)) old = cell_to_text(&r.zero.cell, converted);
    auto& sp = r.spans;
    const uint64_t nf = sp.size() - 1;
    const std::string_view ofs = r.joined_ofs;
    std::string& w = r.work2;
    w.clear();
    w.reserve(old.size() + ofs.size() * nf);
    std::string scratch;
    std::size_t next = 0;
    for (uint64_t k = 1; k <= nf; ++k) {
        if (k > 1) w.append(ofs);
        std::string_view t;
        if (next < p.size() && p[next] == k) {
            FieldSlot* f = slot_of(k, false);
            f->pending = false;
            t = cell_to_text(&f->cell, scratch);  // as value_text gives it
            ++next;
        } else {
            t = span_text(old, sp[k]);
        }
        sp[k] = FieldSpan{w.size(), t.size()};
        w.append(t);
    }
    p.clear();
    install(w);
    sp[0] = FieldSpan{0, w.size()};
    r.joined = true;
}

inline void settle_fields(Record& r) {
    if (!r.pending.empty()) join_pending(r);
}

// Bytes (and fields) an assignment would move in $0 from which it is deferred.
constexpr std::size_t kDeferFrom = 1024;

// Field n := its Cell's value without touching $0 yet, when nobody holds $0's Cell
// and the join does not depend on anything but OFS now: false when the caller must
// rebuild at once. The value's text is taken when the join is made, so it must be
// one no later setting changes (a string or an integer; a float's depends on CONVFMT).
__attribute__((noinline)) bool defer_field(Record& r, FieldSlot* s, uint64_t n) {
    const Cell* c = &s->cell;
    if (g_record_exposed || r.lazy_source || !(is_string_type(c->type) || c->type == VT_INT)) return false;
    std::string scratch;
    std::string_view ofs = ofs_view(scratch);
    if (r.pending.empty()) {
        // A short record is edited at once: moving its few bytes costs less than the
        // bookkeeping and the later join. The cost is what the edit would move: the
        // rest of the record behind the field while $0 is such a join, else all of it.
        const auto& sp = r.spans;
        const uint64_t nf = sp.size() - 1;
        std::string_view old;
        if (!record_text_of(r, old)) return false;
        const bool edit = r.joined && n <= nf && same_text(ofs, r.joined_ofs);
        const std::size_t end = edit ? std::min(sp[n].start + sp[n].length, old.size()) : 0;
        if ((old.size() - end) + (edit ? nf - n : nf) < kDeferFrom) return false;
    }
    if (!s->pending) {
        s->pending = true;
        r.pending.push_back(n);
    }
    if (n >= r.spans.size()) r.spans.resize(n + 1);  // new fields between are empty
    if (!same_text(ofs, r.joined_ofs)) r.joined_ofs.assign(ofs);
    return true;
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
    settle_fields(r);
    if (r.lazy_source) materialize_record();
    g_record_exposed = true;
    return &r.zero.cell;
}

std::string_view record_text() {
    Record& r = R();
    settle_fields(r);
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

// Either in-place fill, which the reference path leaves to fill's general steps.
inline bool refilled_in_place(Record& r, FieldSlot* s) {
    return !g_reference_path && (fill_in_place(r, s) || fill_other_in_place(r, s));
}

Cell* field_cell(long long n) {
    // A field the split has reached (the whole record, or a pending split
    // that has already found it) and that has its slot: no more than the
    // look-up and, once per record, the fill.
    Record* rp = g_record;
    if (n > 0 && rp && static_cast<uint64_t>(n) <= rp->dense.size() &&
        (!g_split_pending || (rp->split_started && static_cast<uint64_t>(n) < rp->spans.size()))) {
        FieldSlot* s = rp->dense[static_cast<std::size_t>(n) - 1];
        if (s->gen != rp->gen && !refilled_in_place(*rp, s)) fill(s);
        return &s->cell;
    }
    if (n <= 0) return record_cell();
    if (g_split_pending) split_until(static_cast<uint64_t>(n));
    FieldSlot* s = slot_of(static_cast<uint64_t>(n), true);
    if (s->gen != R().gen && !refilled_in_place(R(), s)) fill(s);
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
    std::string_view t = c->text();
    const uint8_t ty = quick_text_type(t.data(), t.size());
    if (ty)
        c->type = ty;
    else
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
    clear_fields_of(r, text.size());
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

void record_store_text(std::string_view t) {
    Record& r = R();
    Cell* d = &r.zero.cell;
    if (d->regex_cache) cell_drop_regex(d);
    install(t);
    d->type = VT_STRING;
    classify_text(d);
    clear_fields();
    if (g_forget_match) g_forget_match();
}

void match_cell_assigned(Cell* c) {
    MatchPart part;
    if (g_match_part && g_match_part(c, &part) && part.in_record) {
        settle_fields(R());
        std::string_view old = rec_text(R());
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
    std::string_view t = rec_text(R());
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
    // Deferring the join, or joining with the new field in one pass, are the
    // fast forms of the general steps below (replace the field's text, then
    // rejoin every field); the reference path takes the general steps.
    const bool join = r.widths.empty() && !truth(vars().retain_fs) && !g_reference_path;
    if (join && (!r.pending.empty() || r.spans[0].length + nf >= kDeferFrom) && defer_field(r, s, n)) {
        // joined when $0 is next wanted
    } else if (join) {
        settle_fields(r);
        char digits[16];
        std::string scratch;
        join_with_field(n, value_text(&s->cell, digits, scratch));
    } else {
        settle_fields(r);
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
    // An emptied NF (deletea NF) takes effect as 0 fields and stays empty.
    const bool emptied = vars().nf->type == VT_EMPTY;
    if (g_split_pending) split_record();
    settle_fields(r);
    const uint64_t cnt = r.spans.size() - 1;
    const uint64_t want = v < 0 ? 0 : static_cast<uint64_t>(v);
    std::string_view old = rec_text(R());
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
    if (emptied)
        cell_set_empty(vars().nf);
    else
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
    settle_fields(R());
    return R().spans;
}

void reset_record_state() {
    Record& r = R();
    drop_pending(r);
    g_record_exposed = false;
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
