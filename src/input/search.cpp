// Searching a pattern through an input stream: the scanning context the
// engine drives (records, SPAN_RECORDS), search mode of the record loop, and
// srchrecord / fsrchrecord.
#include "driver/diag.h"
#include "input/fields.h"
#include "input/handlers.h"
#include "input/input.h"
#include "input/inputs.h"
#include "input/record.h"
#include "input/search.h"
#include "regex/stream.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {

void (*g_set_last_match)(const MatchResult& m) = nullptr;

namespace {

// The engine's view of an input stream: absolute offsets over its buffer.
class StreamScan : public ScanStream {
public:
    explicit StreamScan(InputStream& s) : s_(s) {}
    ~StreamScan() override { s_.keep = SIZE_MAX; }

    const char* window() const override { return s_.data(); }
    uint64_t window_start() const override { return s_.base; }
    uint64_t window_end() const override { return s_.base + s_.end; }
    uint64_t position() const override { return s_.base + s_.pos; }
    StreamRecord record() const override {
        StreamRecord r;
        r.start = s_.base + s_.rec_start;
        r.end = s_.base + s_.rec_end;
        r.terminator = static_cast<uint32_t>(s_.sep_len);
        r.number = static_cast<uint32_t>(s_.records);
        return r;
    }
    bool next_record(uint64_t keep_from) override {
        hold(keep_from);
        bool ok = orvik::next_record(s_);
        s_.pos = s_.rec_start;
        return ok;
    }
    void rewind_record(const StreamRecord& r) override {
        s_.rec_start = static_cast<std::size_t>(r.start - s_.base);
        s_.rec_end = static_cast<std::size_t>(r.end - s_.base);
        s_.sep_len = r.terminator;
        s_.records = r.number;
        s_.pos = s_.rec_start;
        s_.at_end = false;
    }
    bool read_char(uint64_t keep_from) override {
        hold(keep_from);
        return fill_buffer(s_) > 0;
    }

private:
    void hold(uint64_t keep_from) {
        s_.keep = keep_from >= s_.base ? static_cast<std::size_t>(keep_from - s_.base) : 0;
    }
    InputStream& s_;
};

// A pattern value as a compiled expression; `owned` tells the caller to release it.
CompiledRegex* pattern_regex(Cell* pat, bool& owned) {
    owned = false;
    CompiledRegex* re = nullptr;
    if (g_cell_to_regex) {
        re = g_cell_to_regex(pat, &owned);
    } else {
        re = shared_regex(regex_text(pat));
        owned = true;
    }
    if (!re) report_error(E_BAD_REGEX);
    return re;
}

struct RegexHold {
    CompiledRegex* re;
    bool owned;
    ~RegexHold() {
        if (owned && re) release_regex(re);
    }
};

// Searches from the stream's position; on a match the stream's current
// record is the one where the match ends and `text` runs from the start of
// the record where it begins to the end of that record.
bool search_stream(InputStream& s, CompiledRegex* re, MatchResult& m, std::string_view& text) {
    if (s.closed) return false;
    if (!s.filled || s.pos >= s.rec_end) {
        if (!next_record(s)) return false;
        s.pos = s.rec_start;
    }
    MatchRequest req;
    req.expression = re;
    req.flags.longest = cell_truth(builtin_cell(V_LONGEST_EXP));
    req.flags.ignore_case = cell_truth(builtin_cell(V_IGNORECASE));
    req.flags.track_groups = true;
    req.mode = cell_truth(builtin_cell(V_SPAN_RECORDS)) ? SearchMode::SpanRecords : SearchMode::Records;
    bool hit;
    {
        StreamScan scan(s);
        hit = match_dispatch(req, scan, m);
    }
    if (!hit) {
        // The engine read to the end: the stream is exhausted.
        s.pos = s.rec_end;
        if (!s.at_end) {
            s.rec_start = s.rec_end = s.end;
            s.sep_len = 0;
            s.at_end = true;
        }
        return false;
    }
    uint64_t from = m.stream_line_start;
    uint64_t to = s.base + s.rec_end;
    if (from < s.base) from = s.base;  // cannot happen: the engine keeps that byte
    text = std::string_view(s.data() + (from - s.base), to > from ? to - from : 0);
    s.pos = s.rec_end;
    return true;
}

// The match's pointers moved onto the copy in $0.
void point_into_record(MatchResult& m) {
    std::string_view rec = record_text();
    m.line_start = rec.data();
    m.start = rec.data() + std::min(m.offset, rec.size());
}

// A separator Cell in place for the duration of one search.
struct SeparatorSwap {
    InputStream& s;
    Cell* saved;
    Cell temp;
    SeparatorSwap(InputStream& st, Cell* value) : s(st), saved(st.separator) {
        if (!value) return;
        ++g_separator_epoch;  // the temporary Cell may sit where an earlier one did
        if (is_string_type(value->type) && value->text().empty())
            cell_set_regex(&temp, kRegexParagraph);
        else if (value->type == VT_EMPTY)
            cell_set_regex(&temp, kRegexParagraph);
        else
            cell_copy_value(&temp, value);
        s.separator = &temp;
    }
    ~SeparatorSwap() {
        if (s.separator == &temp) ++g_separator_epoch;
        s.separator = saved;
        cell_set_empty(&temp);
    }
};

Cell* search_builtin(BuiltinArgs& a, bool named) {
    int first = named ? 1 : 0;
    if (a.count <= first) return count_result(a, 0);
    InputStream* s;
    if (named) {
        std::string scratch;
        std::string_view name = cell_to_text(a.cell(0), scratch);
        if (name == "-") {
            s = stdin_stream();
        } else {
            std::string n(name);
            if (g_flush_output_for_file) g_flush_output_for_file(n);
            s = find_or_open_input(n);
        }
    } else {
        s = current_input();
        if (s && !s->closed)
            s->fixed_length = g_record_length;
        else if (!s)
            s = stdin_stream();
    }
    int extra = a.count - first - 1;
    Cell* target = extra >= 2 ? a.cell(a.count - 1) : nullptr;
    Cell* sep = extra >= 1 ? a.cell(first + 1) : nullptr;
    RegexHold hold{nullptr, false};
    hold.re = pattern_regex(a.cell(first), hold.owned);
    MatchResult m;
    std::string_view text;
    bool hit;
    {
        SeparatorSwap swap(*s, sep);
        hit = search_stream(*s, hold.re, m, text);
    }
    if (!hit) return count_result(a, s->at_end ? 0 : -1);
    int64_t result = static_cast<int64_t>(s->sep_len + text.size() + 1);
    std::string copy(text);  // the stream may be read again by an assignment's effects
    if (!named) update_counters(s);
    deliver_record(copy, target);
    return count_result(a, result);
}

}  // namespace

bool search_next_record(InputStream& s) {
    RegexHold hold{nullptr, false};
    hold.re = pattern_regex(builtin_cell(V_FILE_SEARCH_PAT), hold.owned);
    if (g_forget_match) g_forget_match();
    MatchResult m;
    std::string_view text;
    if (!search_stream(s, hold.re, m, text)) return false;
    record_new(text);
    cell_set_int(builtin_cell(V_MSTART), static_cast<int32_t>(m.offset + 1));
    cell_set_int(builtin_cell(V_MLENGTH), static_cast<int32_t>(m.length));
    if (const std::string* sub = hold.re->source_subscript(m.accept))
        cell_set_text(builtin_cell(V_MATCH_INDEX), *sub);
    point_into_record(m);
    if (g_set_last_match) g_set_last_match(m);
    return true;
}

Cell* bi_srchrecord(BuiltinArgs& a) { return search_builtin(a, false); }
Cell* bi_fsrchrecord(BuiltinArgs& a) { return search_builtin(a, true); }

}  // namespace orvik
