// Searching a stream through the ScanStream callbacks: record by record (a match stays
// inside one record), across records (SPAN_RECORDS), and interactively, one byte read at
// a time, so that a separator is recognised as soon as it is complete.
#include "regex/engine.h"
#include "regex/stream.h"

namespace orvik {

namespace rx {

// Works in offsets from text, so the stream callers subtract the record's start from every
// position going in and add it back to the offset coming out.
bool search_text(Program& pg, const char* text, std::size_t size, std::size_t pos, std::size_t line_end,
                 std::size_t terminator, uint32_t record, const MatchFlags& flags, MatchResult& out);

namespace {

// Records from the one where the current attempt began to the stream's current one.
struct RecordCursor {
    ScanStream& s;
    // The last entry is the stream's current record during an attempt, so next_record may be
    // called only once r has reached the end of this list.
    std::vector<StreamRecord>& hist;
    std::size_t r = 0;   // record of the current position
    uint64_t keep = 0;   // first byte still needed

    uint64_t limit(std::size_t i) const { return hist[i].end + hist[i].terminator; }
    // With a terminator, every byte of it counts as line end: end 10 and terminator 2 give true at
    // 10 and 11, false at 12. Without one, only the end itself does.
    bool at_line_end(uint64_t q) const {
        const StreamRecord& R = hist[r];
        return R.terminator ? (q >= R.end && q < R.end + R.terminator) : q == R.end;
    }
    // Returns 0 when q lies in the current record, 1 after stepping into the following record, -1
    // at the end of input. Records already in hist are stepped through without asking the stream,
    // which lets a retry or a replay cover the same ground again.
    int ensure(uint64_t q) {
        if (q < limit(r)) return 0;
        if (r + 1 < hist.size()) {
            ++r;
            return 1;
        }
        if (!s.next_record(keep)) return -1;
        hist.push_back(s.record());
        ++r;
        return 1;
    }
    // Computed from the window afresh on each call, because reading more input may move it; a
    // pointer must not be held across ensure.
    const unsigned char* ptr(uint64_t q) const {
        return reinterpret_cast<const unsigned char*>(s.window()) + (q - s.window_start());
    }
    // Inside the text the run extends to the record's end; on a terminator byte it covers that
    // byte alone. With end 10, q = 4 gives 10 and q = 10 gives 11.
    uint64_t body_end(uint64_t q) const { return q < hist[r].end ? hist[r].end : q + 1; }
};

// An interactive line: it ends wherever the bytes read so far end.
struct InteractiveCursor {
    ScanStream& s;
    uint64_t keep = 0;

    // True only until another byte is read, so callers must test this before ensure, which grows
    // the window.
    bool at_line_end(uint64_t q) const { return q == s.window_end(); }
    int ensure(uint64_t q) {
        if (q < s.window_end()) return 0;
        return s.read_char(keep) ? 0 : -1;
    }
    const unsigned char* ptr(uint64_t q) const {
        return reinterpret_cast<const unsigned char*>(s.window()) + (q - s.window_start());
    }
    uint64_t body_end(uint64_t) const { return s.window_end(); }
};

void clear_result(MatchResult& out) {
    out.matched = false;
    out.groups_valid = false;
    out.groups.clear();
    out.reached_end = false;
}

// Runs a successful attempt a second time with group recording on, so that searches pay for groups
// only after a match. Literal programs skip the rerun and copy the groups stored with the matched
// string.
template <class Cursor>
void replay(Program& pg, Dfa& d, Cursor& cur, uint64_t s, bool at_ls, const MatchFlags& flags, const Attempt& a,
            uint32_t string_index, MatchResult& out) {
    if (!flags.track_groups || !pg.has_groups) return;
    if (pg.literals) {
        const LiteralString& ls = pg.literals->strings()[string_index];
        if (!ls.groups.empty()) {
            out.groups = ls.groups;
            out.groups_valid = true;
        }
        return;
    }
    // Expression numbers count from 1, hence the subtraction when indexing.
    const FinalInfo& f = d.nfa().finals[a.final];
    const std::vector<GroupTag>& tags = d.nfa().expr_groups[f.expression - 1];
    if (tags.empty()) return;
    GroupScratch& g = pg.groups;
    g.expression = f.expression - 1;
    g.tags = &tags;
    // The scratch belongs to the program and is reused, so it is sized and zeroed before the run
    // writes to it.
    g.start.assign(tags.size(), 0);
    g.end.assign(tags.size(), 0);
    g.entered.assign(tags.size(), 0);
    run_attempt<Cursor, true>(pg, d, cur, s, at_ls, flags.longest, a.point);
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (g.entered[i])
            out.groups.push_back(GroupSpan{tags[i].depth, tags[i].index, static_cast<std::size_t>(g.start[i]),
                                           static_cast<std::size_t>(g.end[i] - g.start[i])});
    out.groups_valid = true;
}

// Turns absolute offsets into a result: line_start 100, start 107 and end 110 give offset 7 and
// length 3. The two pointers hold only while the window stays put.
void fill(MatchResult& out, ScanStream& s, uint64_t line_start, uint64_t start, uint64_t end, uint32_t record,
          uint32_t expression, uint32_t accept) {
    out.matched = true;
    out.stream_line_start = line_start;
    out.stream_start = start;
    out.line_start = s.window() + (line_start - s.window_start());
    out.start = s.window() + (start - s.window_start());
    out.offset = static_cast<std::size_t>(start - line_start);
    out.length = static_cast<std::size_t>(end - start);
    out.record = record;
    out.expression = expression;
    out.accept = accept;
}

// Records mode: each record (with its terminator) is searched as a string.
bool search_records(Program& pg, ScanStream& s, const MatchFlags& flags, MatchResult& out) {
    StreamRecord rec = s.record();
    uint64_t pos = s.position();
    for (;;) {
        uint64_t limit = rec.end + rec.terminator;
        // A position equal to limit is still searched, since an empty match may be possible there.
        if (pos <= limit) {
            const char* base = s.window() + (rec.start - s.window_start());
            // For a record at 100 with end 110 and terminator 1, position 104 is passed as size
            // 11, pos 4 and line_end 10.
            if (search_text(pg, base, static_cast<std::size_t>(limit - rec.start), static_cast<std::size_t>(pos - rec.start),
                            static_cast<std::size_t>(rec.end - rec.start), rec.terminator, rec.number, flags, out)) {
                out.stream_line_start = rec.start;
                out.stream_start = rec.start + out.offset;
                return true;
            }
        }
        // A match cannot leave its record here, so nothing before limit has to be kept.
        if (!s.next_record(limit)) return false;
        rec = s.record();
        pos = rec.start;
    }
}

bool search_span(Program& pg, ScanStream& s, const MatchFlags& flags, MatchResult& out) {
    Dfa& d = pg.dfa(flags.ignore_case, false);
    const bool bol = d.state(state_id(d.start())).has_bol;
    std::vector<StreamRecord>& hist = pg.records;
    hist.clear();
    hist.push_back(s.record());
    RecordCursor cur{s, hist};
    uint64_t pos = s.position();
    for (;;) {
        // Find the record that holds pos; records before it are no longer needed.
        std::size_t r0 = 0;
        bool at_input_end = false;
        while (pos >= cur.limit(r0)) {
            if (r0 + 1 < hist.size()) {
                ++r0;
                continue;
            }
            if (!s.next_record(cur.limit(r0))) {
                at_input_end = true;
                break;
            }
            hist.push_back(s.record());
            ++r0;
        }
        if (r0 > 0) hist.erase(hist.begin(), hist.begin() + static_cast<std::ptrdiff_t>(r0));
        // A copy, not a reference: the attempt may append to hist and reallocate it.
        const StreamRecord R = hist[0];
        cur.r = 0;
        // Keeps the whole first record, not just the bytes from pos, because the result also
        // points at the start of its line.
        cur.keep = R.start;
        bool at_ls = pos == R.start;
        if (at_input_end) {
            // Only the end of the last record is left: a `$` may still match there.
            if (pos != cur.limit(0) || R.terminator != 0 || !(d.start_has_eol() || (at_ls && bol))) return false;
        } else {
            // Jumping to the record's limit makes the next pass load or select the following
            // record.
            if (d.start_anchored() && !at_ls) {  // only record starts can begin a match
                pos = cur.limit(0);
                continue;
            }
            // The first-byte test may reject a position only when no match could begin with a
            // line-start or line-end condition there. pos is below limit(0), so its byte is in the
            // window.
            if (!(at_ls && bol) && !(d.start_has_eol() && cur.at_line_end(pos)) &&
                !d.first_bytes().test(*cur.ptr(pos))) {
                ++pos;
                continue;
            }
        }
        Attempt a = run_attempt<RecordCursor, false>(pg, d, cur, pos, at_ls, flags.longest);
        if (a.matched) {
            uint32_t expr = d.nfa().finals[a.final].expression;
            uint32_t accept = d.nfa().finals[a.final].accept;
            fill(out, s, R.start, pos, a.end, R.number, expr, accept);
            // The attempt may have moved on to later records; the replay has to begin in the first
            // one again.
            cur.r = 0;
            replay(pg, d, cur, pos, at_ls, flags, a, expr - 1, out);
            // Leave the stream at the record where the match ends.
            uint64_t last = a.end > pos ? a.end - 1 : pos;
            // The last matched byte decides, not the end offset. With limits 6 and 12, a match
            // over 3..6 has last = 5 and stays on the first record, while 3..8 has last = 7 and
            // selects the second.
            std::size_t ri = 0;
            while (ri + 1 < hist.size() && last >= cur.limit(ri)) ++ri;
            if (ri + 1 < hist.size()) s.rewind_record(hist[ri]);
            // The replay and the rewind both go through the stream, so the pointers are taken
            // again from the stable offsets.
            out.line_start = s.window() + (out.stream_line_start - s.window_start());
            out.start = s.window() + (out.stream_start - s.window_start());
            return true;
        }
        if (at_input_end) return false;
        ++pos;
    }
}

bool search_interactive(Program& pg, ScanStream& s, const MatchFlags& flags, MatchResult& out) {
    Dfa& d = pg.dfa(flags.ignore_case, false);
    const bool bol = d.state(state_id(d.start())).has_bol;
    const StreamRecord rec = s.record();
    InteractiveCursor cur{s, rec.start};
    uint64_t pos = s.position();
    for (;;) {
        bool at_ls = pos == rec.start;
        // There is just one line in this mode, so an anchored expression gets a single chance.
        if (d.start_anchored() && !at_ls) return false;
        // Conditions that need no byte are tried first; otherwise the search would wait for input
        // before an empty match could be reported.
        if (!(at_ls && bol) && !(d.start_has_eol() && cur.at_line_end(pos))) {
            if (cur.ensure(pos) < 0) return false;
            if (!d.first_bytes().test(*cur.ptr(pos))) {
                ++pos;
                continue;
            }
        }
        Attempt a = run_attempt<InteractiveCursor, false>(pg, d, cur, pos, at_ls, flags.longest);
        if (a.matched) {
            uint32_t expr = d.nfa().finals[a.final].expression;
            fill(out, s, rec.start, pos, a.end, rec.number, expr, d.nfa().finals[a.final].accept);
            replay(pg, d, cur, pos, at_ls, flags, a, expr - 1, out);
            out.line_start = s.window() + (out.stream_line_start - s.window_start());
            out.start = s.window() + (out.stream_start - s.window_start());
            return true;
        }
        // Reading before the step keeps pos from passing the end of the window. The line's start
        // is kept for the result.
        if (pos >= s.window_end() && !s.read_char(rec.start)) return false;
        ++pos;
    }
}

}  // namespace

}  // namespace rx

bool match_dispatch(const MatchRequest& request, ScanStream& stream, MatchResult& result) {
    // Done before any early return, so a failed call never leaves an earlier match in the result.
    rx::clear_result(result);
    if (!request.expression || !request.expression->program) return false;
    rx::Program& pg = *request.expression->program;
    switch (request.mode) {
        case SearchMode::String: {
            StreamRecord rec = stream.record();
            uint64_t pos = stream.position();
            uint64_t limit = rec.end + rec.terminator;
            // A position outside the record is refused, as the unsigned subtractions below would
            // wrap.
            if (pos < rec.start || pos > limit) return false;
            const char* base = stream.window() + (rec.start - stream.window_start());
            if (!rx::search_text(pg, base, static_cast<std::size_t>(limit - rec.start),
                                 static_cast<std::size_t>(pos - rec.start), static_cast<std::size_t>(rec.end - rec.start),
                                 rec.terminator, rec.number, request.flags, result))
                return false;
            result.stream_line_start = rec.start;
            result.stream_start = rec.start + result.offset;
            return true;
        }
        case SearchMode::Records:
            return rx::search_records(pg, stream, request.flags, result);
        case SearchMode::SpanRecords:
            return rx::search_span(pg, stream, request.flags, result);
        case SearchMode::Interactive:
            return rx::search_interactive(pg, stream, request.flags, result);
    }
    return false;
}

}  // namespace orvik
