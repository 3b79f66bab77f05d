// Record reading for the record loop and the reading built-ins: get_record
// with its bookkeeping, the NR/FNR counters, RT, and getline, fgetline, getc,
// fgetc and get_FNR.
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/diag.h"
#include "input/fields.h"
#include "input/handlers.h"
#include "input/input.h"
#include "input/inputs.h"
#include "input/record.h"
#include "input/search.h"
#include "input/stream.h"
#include "values/array.h"
#include "values/refill.h"
#include "values/vars.h"

namespace orvik {

namespace {

uint64_t g_total = 0;       // records read, for NR
uint64_t g_file_count = 0;  // the count last stored in FNR
StrRep* g_rt_text = nullptr;
std::size_t g_rt_cap = 0;

inline void set_count(Cell* c, uint64_t n) {
    if (c->type == VT_INT && n <= 0x7fffffffu)
        c->v.i = static_cast<int32_t>(n);
    else if (n <= 0x7fffffffu)
        cell_set_int(c, static_cast<int32_t>(n));
    else
        cell_set_float(c, static_cast<double>(n));
}

std::string_view arg_text(const BuiltinArgs& a, int i, std::string& scratch) {
    const Cell* c = a.cell(i);
    if (is_string_type(c->type)) return c->text();  // a file name, as a rule
    return cell_to_text(c, scratch);
}

// The stream named by a reading built-in's file argument ("-" is standard
// input), opened on first use; output to that file is written out first.
// A loop of fgetline names its file on every call: the stream last named is
// kept with its name, and serves until a stream is closed.
InputStream* named_stream(std::string_view name) {
    if (name == "-") return stdin_stream();
    if (g_flush_output_for_file) g_flush_output_for_file(name);
    static std::string* last_name = new std::string();
    static InputStream* last = nullptr;
    static uint64_t last_closed = 0;
    if (last && last_closed == g_inputs_closed && name == *last_name) return last;
    InputStream* s = find_or_open_input(name);
    last_name->assign(name);
    last = s;
    last_closed = g_inputs_closed;
    return s;
}

// The stream of getline, getc and srchrecord: the current input (which takes
// RECLEN), else standard input.
InputStream* current_or_stdin() {
    InputStream* s = current_input();
    if (s && !s->closed) {
        s->fixed_length = g_record_length;
        return s;
    }
    return s ? s : stdin_stream();
}

}  // namespace

Cell* count_result(BuiltinArgs& a, int64_t v) {
    Cell* c = a.result_cell();
    if (v >= INT32_MIN && v <= INT32_MAX)
        cell_set_int(c, static_cast<int32_t>(v));
    else
        cell_set_float(c, static_cast<double>(v));
    return c;
}

void reset_record_counters() {
    g_total = 0;
    g_file_count = 0;
}

// NR and FNR after the records `s` has read. Each stream remembers how many
// of its records NR has seen, so a record is counted once even when the
// current input changes in between.
inline void count_records(InputStream* s, Cell* nr, Cell* fnr) {
    if (s->records > s->counted) g_total += s->records - s->counted;
    s->counted = s->records;
    g_file_count = s->records;
    set_count(fnr, g_file_count);
    set_count(nr, g_total);
}

void update_counters(InputStream* s) {
    Cell* nr = input_vars().nr;
    Cell* fnr = input_vars().fnr;
    if (!s) {
        if (nr->type != VT_INT) set_count(nr, g_total);
        if (fnr->type != VT_INT) set_count(fnr, g_file_count);
        g_file_count = 0;
        return;
    }
    count_records(s, nr, fnr);
}

void set_rt(const InputStream& s) {
    Cell* rt = input_vars().rt;
    if (s.sep_len == 1 && rt->type == VT_CHAR && s.buf) {
        // The common case: RT already a character, one separator byte.
        rt->v.c = static_cast<uint8_t>(s.data()[s.rec_end]);
        return;
    }
    std::string_view t = separator_text(s);
    if (t.size() == 1) {
        if (rt->type == VT_CHAR)
            rt->v.c = static_cast<uint8_t>(t[0]);
        else
            cell_set_char(rt, static_cast<uint8_t>(t[0]));
    } else if (t.empty()) {
        cell_set_empty(rt);
    } else {
        store_text_reusing(rt, g_rt_text, g_rt_cap, t);
    }
}

// The one buffer guard of the record paths: whether the next record of `s`
// may be looked for in the bytes already buffered with the one-byte
// separator search (open and filled, no fixed length, nothing of the current
// record left unread by getc, the separator prepared for RS as it is now, no
// echo of standard input pending). Gives where that record starts.
inline bool next_in_buffer_from(const InputStream& s, std::size_t& start) {
    if (s.closed || !s.filled || s.at_end || s.fixed_length || s.pos < s.rec_end ||
        s.sep.kind() != SepKind::Char || !s.sep.current_for(s.separator))
        return false;
    if (s.kind == InputStream::Kind::Stdin && g_echo_input) return false;
    start = s.rec_end + s.sep_len;
    return start < s.end;
}

// next_record's common case: records ending with one separator byte that is
// already in the buffer. False when the general reader has to decide.
inline bool next_record_in_buffer(InputStream& s) {
    std::size_t start;
    if (!next_in_buffer_from(s, start)) return false;
    const char* p = s.data();
    const void* q = std::memchr(p + start, s.sep.byte(), s.end - start);
    if (!q) return false;
    const std::size_t e = static_cast<std::size_t>(static_cast<const char*>(q) - p);
    if (s.kind == InputStream::Kind::Stdin && s.base + e + 1 > s.echoed) s.echoed = s.base + e + 1;
    s.rec_start = start;
    s.rec_end = e;
    s.sep_len = 1;
    ++s.records;
    s.pos = e;
    return true;
}

// The next record of `s` for every reader: from the buffer when the guard
// allows, else through the general reader (which also gives the rest of a
// record that getc began).
inline bool take_record(InputStream& s, std::string_view& rec) {
    if (next_record_in_buffer(s)) {
        rec = std::string_view(s.data() + s.rec_start, s.rec_end - s.rec_start);
        return true;
    }
    return read_record(s, rec);
}

// The bookkeeping of a record the current input delivered (the record loop,
// skipping and getline): NR and FNR count it and RT takes its separator.
inline void count_and_mark(InputStream* s, const InputVars& v) {
    count_records(s, v.nr, v.fnr);
    set_rt(*s);
}

// The record loop's own part of it: CYCLE_COUNT starts again for the record.
inline bool loop_took_record(InputStream* s, const InputVars& v) {
    count_and_mark(s, v);
    set_count(v.cycle_count, 1);
    return true;
}

// How many bytes of [p, p + n) are c.
std::size_t count_byte(const char* p, std::size_t n, unsigned char c) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(c));
    auto load = [p](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
    while (n - i >= 64) {
        // 64 bytes a step, each byte lane of the sum gaining at most 4: up to
        // 63 steps a round, so no lane overflows before it is added up.
        std::size_t steps = (n - i) / 64;
        if (steps > 63) steps = 63;
        __m128i sum = _mm_setzero_si128();
        for (std::size_t k = 0; k < steps; ++k, i += 64) {
            sum = _mm_sub_epi8(sum, _mm_cmpeq_epi8(load(i), want));
            sum = _mm_sub_epi8(sum, _mm_cmpeq_epi8(load(i + 16), want));
            sum = _mm_sub_epi8(sum, _mm_cmpeq_epi8(load(i + 32), want));
            sum = _mm_sub_epi8(sum, _mm_cmpeq_epi8(load(i + 48), want));
        }
        __m128i wide = _mm_sad_epu8(sum, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(wide)) +
                 static_cast<std::size_t>(_mm_extract_epi16(wide, 4));
    }
    for (; n - i >= 16; i += 16)
        count += static_cast<std::size_t>(
            __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(i), want)))));
#endif
    for (; i < n; ++i) count += static_cast<unsigned char>(p[i]) == c;
    return count;
}

bool skip_buffered_records() {
    InputStream* s = current_input();
    if (!s || s->closed) return false;
    const InputVars& v = input_vars();
    if (truth(v.file_search) || g_record_length || s->kind == InputStream::Kind::Keyboard) return false;
    std::size_t start;
    if (!next_in_buffer_from(*s, start)) return false;
    const char* p = s->data();
    const unsigned char c = s->sep.byte();
    const void* q = memrchr(p + start, c, s->end - start);
    if (!q) return false;
    // Every separator in [start, last] ends a record; the last of them is the
    // one delivered.
    const std::size_t last = static_cast<std::size_t>(static_cast<const char*>(q) - p);
    const std::size_t n = count_byte(p + start, last - start, c) + 1;
    const void* before = memrchr(p + start, c, last - start);
    const std::size_t rec_start =
        before ? static_cast<std::size_t>(static_cast<const char*>(before) - p) + 1 : start;
    if (s->kind == InputStream::Kind::Stdin && s->base + last + 1 > s->echoed)
        s->echoed = s->base + last + 1;
    s->rec_start = rec_start;
    s->rec_end = last;
    s->sep_len = 1;
    s->records += n;
    s->pos = last;
    record_new_lazy(s, std::string_view(p + rec_start, last - rec_start));
    return loop_took_record(s, v);
}

bool get_record() {
    record_cell_released();
    InputStream* s = current_input();
    if (!s || s->closed) return false;
    const InputVars& v = input_vars();
    if (truth(v.file_search)) {
        if (!search_next_record(*s)) return false;
        return loop_took_record(s, v);
    }
    // The rest of a record that getc left unread is skipped.
    if (s->pos < s->rec_end) s->pos = s->rec_end;
    s->fixed_length = g_record_length;
    std::string_view rec;
    if (!take_record(*s, rec)) return false;
    record_new_lazy(s, rec);
    return loop_took_record(s, v);
}

void deliver_record(std::string_view rec, Cell* target, const InputStream* source) {
    if (!target) {
        if (source)
            record_new_lazy(source, rec);
        else
            record_new(rec);
        return;
    }
    if (rec.empty())
        cell_set_str(target, str_empty());
    else
        refill_text_as(target, rec, false);  // a loop reading into one variable allocates no text per record
    if (target->depth)  // an array element, or an array variable read into
        array_stored(target, special_assigned_hook);
    else
        special_assigned(target);
}

// ---- handlers -----------------------------------------------------------------

// getline and fgetline: the next record of `s` into `target` (null: $0); the
// current input's records also count into NR and FNR and set RT.
static Cell* read_into(BuiltinArgs& a, InputStream* s, Cell* target, bool current) {
    std::string_view rec;
    if (!take_record(*s, rec)) return count_result(a, s->at_end ? 0 : -1);
    int64_t result = static_cast<int64_t>(s->sep_len + rec.size() + 1);
    if (current) count_and_mark(s, input_vars());
    deliver_record(rec, target, s);
    return count_result(a, result);
}

Cell* bi_getline(BuiltinArgs& a) {
    return read_into(a, current_or_stdin(), a.count >= 1 ? a.cell(0) : nullptr, true);
}

Cell* bi_fgetline(BuiltinArgs& a) {
    std::string scratch;
    InputStream* s = named_stream(arg_text(a, 0, scratch));
    return read_into(a, s, a.count >= 2 ? a.cell(1) : nullptr, false);
}

static Cell* char_result(int c) {
    Cell* r = cell_new();
    cell_set_char(r, static_cast<uint8_t>(c < 0 ? 0 : c));
    return r;
}

Cell* bi_getc(BuiltinArgs&) { return char_result(next_char(*current_or_stdin())); }

Cell* bi_fgetc(BuiltinArgs& a) {
    std::string scratch;
    return char_result(next_char(*named_stream(arg_text(a, 0, scratch))));
}

Cell* bi_get_FNR(BuiltinArgs& a) {
    InputStream* s;
    if (a.count == 0) {
        s = current_input();
    } else {
        std::string scratch;
        std::string_view name = arg_text(a, 0, scratch);
        s = find_input(name == "-" ? std::string_view("stdin") : name);
    }
    return count_result(a, s ? static_cast<int64_t>(s->records) : 0);
}

}  // namespace orvik
