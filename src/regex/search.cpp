// Searching a string (mode 1): a one-pass scan of the unanchored automaton rejects texts
// without a match; otherwise attempts from the leftmost possible starts find the match,
// and the winning attempt is replayed to place its groups. Literal sets use their own
// matchers. Also the group lookup of a result.
#include <cstring>

#include "regex/engine.h"
#include "regex/regex.h"

namespace orvik {

namespace rx {

namespace {

// A text in memory: bytes [0, end) with the line ending at line_end and its terminator.
struct TextCursor {
    const unsigned char* p;
    uint64_t line_end;
    uint64_t term;
    uint64_t end;

    bool at_line_end(uint64_t q) const { return term ? (q >= line_end && q < line_end + term) : q == line_end; }
    int ensure(uint64_t q) const { return q < end ? 0 : -1; }
    const unsigned char* ptr(uint64_t q) const { return p + q; }
    uint64_t body_end(uint64_t q) const { return q < line_end ? line_end : q + 1; }
};

// The earliest position where some match ends (found_end), or false when the text holds
// none.
bool scan_for_match(Dfa& u, const TextCursor& cur, uint64_t pos, bool at_line_start, bool& reached_end,
                    uint64_t& found_end) {
    uint32_t st = state_id(at_line_start ? u.start_at_line() : u.start());
    found_end = pos;
    if (u.state(st).accept_final != kNone) return true;
    const int single = u.start_has_eol() ? -1 : u.single_first_byte();
    const std::size_t idle = u.idle_in_keys();
    uint64_t q = pos;
    bool eol_done = false;
    for (;;) {
        if (!eol_done && u.state(st).has_eol && cur.at_line_end(q)) {
            eol_done = true;
            uint32_t e = u.eol(st);
            if (u.state(state_id(e)).accept_final != kNone) {
                found_end = q;
                return true;
            }
            st = state_id(e);
        }
        if (q >= cur.end) {
            reached_end = u.key(st).size() > idle;
            return false;
        }
        uint64_t lim = cur.body_end(q);
        if (single >= 0 && u.key(st).size() == idle) {  // nothing in flight: jump ahead
            const void* f = std::memchr(cur.p + q, single, lim - q);
            uint64_t to = f ? static_cast<uint64_t>(static_cast<const unsigned char*>(f) - cur.p) : lim;
            if (to != q) eol_done = false;
            q = to;
            if (q == lim) continue;
        }
        const unsigned char* p = cur.p + q;
        const unsigned char* const e = cur.p + lim;
        const uint32_t* tab = u.table();
        while (p < e) {
            uint32_t t = tab[(static_cast<std::size_t>(st) << 8) | *p];
            if (t & kSpecial) break;
            st = t;
            ++p;
        }
        uint64_t nq = static_cast<uint64_t>(p - cur.p);
        if (nq != q) eol_done = false;
        q = nq;
        if (p == e) continue;
        uint32_t t = u.next(st, *p);
        ++q;
        eol_done = false;
        st = state_id(t);
        if (u.state(st).accept_final != kNone) {
            found_end = q;
            return true;
        }
    }
}

// One attempt of an automaton without anchors or stop marks: nothing but the byte
// table decides, so the walk needs no line geometry (the same outcome as run_attempt).
__attribute__((always_inline)) inline Attempt plain_attempt(Dfa& d, const TextCursor& cur, uint64_t s, bool longest) {
    Attempt a;
    uint32_t st = state_id(d.start());
    const unsigned char* const p = cur.p;
    const uint64_t end = cur.end;
    uint64_t q = s;
    for (;;) {
        if (q >= end) {
            a.reached_end = d.state(st).live;
            return a;
        }
        uint32_t t = d.next(st, p[q]);
        ++q;
        if (!(t & kSpecial)) {
            st = t;
            continue;
        }
        st = state_id(t);
        if (st == 0) return a;
        const Dfa::State& S = d.state(st);
        if (S.accept_final != kNone) {
            a.matched = true;
            a.final = S.accept_final;
            a.point = byte_point(q - 1);
            a.end = q;
            if (!longest || !S.live) return a;
        }
    }
}

// Fills the result's groups by replaying the winning attempt with tracking.
template <class Cursor>
void replay_groups(Program& pg, Dfa& d, Cursor& cur, uint64_t s, bool at_line_start, bool longest,
                   const Attempt& a, MatchResult& out) {
    const FinalInfo& f = d.nfa().finals[a.final];
    const std::vector<GroupTag>& tags = d.nfa().expr_groups[f.expression - 1];
    out.groups.clear();
    out.groups_valid = false;
    if (tags.empty()) return;
    GroupScratch& g = pg.groups;
    g.expression = f.expression - 1;
    g.tags = &tags;
    g.start.assign(tags.size(), 0);
    g.end.assign(tags.size(), 0);
    g.entered.assign(tags.size(), 0);
    run_attempt<Cursor, true>(pg, d, cur, s, at_line_start, longest, a.point);
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (g.entered[i])
            out.groups.push_back(GroupSpan{tags[i].depth, tags[i].index, static_cast<std::size_t>(g.start[i]),
                                           static_cast<std::size_t>(g.end[i] - g.start[i])});
    out.groups_valid = true;
}

void fill_result(MatchResult& out, const char* base, uint64_t line_start, uint64_t start, uint64_t end,
                 uint32_t record, uint32_t expression, uint32_t accept) {
    out.matched = true;
    out.line_start = base + line_start;
    out.start = base + start;
    out.offset = static_cast<std::size_t>(start - line_start);
    out.length = static_cast<std::size_t>(end - start);
    out.stream_line_start = line_start;
    out.stream_start = start;
    out.record = record;
    out.expression = expression;
    out.accept = accept;
}

// Reports the match an attempt from s found: its span, expression and groups.
inline void report_attempt(Program& pg, Dfa& d, const TextCursor& cur, uint64_t s, const Attempt& a,
                           const MatchFlags& flags, const char* base, uint32_t record, MatchResult& out) {
    const FinalInfo& f = d.nfa().finals[a.final];
    fill_result(out, base, 0, s, a.end, record, f.expression, f.accept);
    if (flags.track_groups && pg.has_groups) replay_groups(pg, d, cur, s, s == 0, flags.longest, a, out);
}

// The search of an automaton without anchors or stop marks (pg.plain): the scan and the
// attempts see only bytes, so neither looks at the line geometry. u is the unanchored
// automaton of the same flags as d.
__attribute__((always_inline)) inline bool search_plain_with(Program& pg, Dfa& d, Dfa& u, const TextCursor& cur, uint64_t pos,
                              const MatchFlags& flags, const char* base, uint32_t record, MatchResult& out) {
    const unsigned char* const p = cur.p;
    const uint64_t end = cur.end;
    uint32_t st = state_id(u.start());
    uint64_t q = pos;
    if (u.state(st).accept_final == kNone) {
        const int single = u.single_first_byte();
        const std::size_t idle = u.idle_in_keys();
        for (;;) {
            if (single >= 0 && q < end && u.key(st).size() == idle) {  // nothing in flight: jump ahead
                const void* f = std::memchr(p + q, single, end - q);
                q = f ? static_cast<uint64_t>(static_cast<const unsigned char*>(f) - p) : end;
            }
            if (q >= end) {
                out.reached_end = u.key(st).size() > idle;
                return false;
            }
            // The walk keeps the state as its row offset; an entry below
            // kSpecial is a plain next state.
            const uint32_t* tab = u.table();
            const unsigned char* b = p + q;
            const unsigned char* const e = p + end;
            std::size_t row = static_cast<std::size_t>(st) << 8;
            uint32_t x;
            // Four bytes a round while four are left, with one bound test for them;
            // b stops at the byte whose entry needs attention, or at e.
            for (;;) {
                if (e - b >= 4) {
                    if ((x = tab[row | b[0]]) >= kSpecial) break;
                    row = static_cast<std::size_t>(x) << 8;
                    if ((x = tab[row | b[1]]) >= kSpecial) {
                        b += 1;
                        break;
                    }
                    row = static_cast<std::size_t>(x) << 8;
                    if ((x = tab[row | b[2]]) >= kSpecial) {
                        b += 2;
                        break;
                    }
                    row = static_cast<std::size_t>(x) << 8;
                    if ((x = tab[row | b[3]]) >= kSpecial) {
                        b += 3;
                        break;
                    }
                    row = static_cast<std::size_t>(x) << 8;
                    b += 4;
                    continue;
                }
                if (b == e || (x = tab[row | *b]) >= kSpecial) break;
                row = static_cast<std::size_t>(x) << 8;
                ++b;
            }
            st = static_cast<uint32_t>(row >> 8);
            q = static_cast<uint64_t>(b - p);
            if (q == end) continue;
            uint32_t t = u.next(st, p[q]);
            ++q;
            st = state_id(t);
            if (u.state(st).accept_final != kNone) break;
        }
    }
    // As in search_automaton: no match starts before q less the longest path.
    uint64_t s = pos;
    if (pg.longest != kNone && q - pos > pg.longest) s = q - pg.longest;
    const ByteSet& first = d.first_bytes();
    for (; s < end; ++s) {
        if (!first.test(p[s])) continue;
        Attempt a = plain_attempt(d, cur, s, flags.longest);
        if (a.reached_end) out.reached_end = true;
        if (!a.matched) continue;
        report_attempt(pg, d, cur, s, a, flags, base, record, out);
        return true;
    }
    return false;
}

bool search_plain(Program& pg, Dfa& d, const TextCursor& cur, uint64_t pos, const MatchFlags& flags,
                  const char* base, uint32_t record, MatchResult& out) {
    return search_plain_with(pg, d, pg.dfa(flags.ignore_case, true), cur, pos, flags, base, record, out);
}

bool search_automaton(Program& pg, const TextCursor& cur0, uint64_t pos, const MatchFlags& flags,
                      const char* base, uint32_t record, MatchResult& out) {
    TextCursor cur = cur0;
    Dfa& d = pg.dfa(flags.ignore_case, false);
    pg.learn_shape();
    if (pg.plain && !d.start_anchored()) return search_plain(pg, d, cur, pos, flags, base, record, out);
    const bool bol_at_start = d.state(state_id(d.start())).has_bol;
    if (d.start_anchored()) {  // only the line start can begin a match
        if (pos != 0) return false;
        Attempt a = run_attempt<TextCursor, false>(pg, d, cur, 0, true, flags.longest);
        out.reached_end = a.reached_end;
        if (!a.matched) return false;
        report_attempt(pg, d, cur, 0, a, flags, base, record, out);
        return true;
    }
    Dfa& u = pg.dfa(flags.ignore_case, true);
    bool reached = false;
    uint64_t found_end = pos;
    if (!scan_for_match(u, cur, pos, pos == 0 && bol_at_start, reached, found_end)) {
        out.reached_end = reached;
        return false;
    }
    // Every match ends at found_end or later, and none is longer than the automaton's
    // longest path: attempts from further back could neither match nor reach the end.
    uint64_t from = pos;
    if (pg.longest != kNone && found_end - pos > pg.longest) from = found_end - pg.longest;
    const ByteSet& first = d.first_bytes();
    const bool eol_start = d.start_has_eol();
    for (uint64_t s = from; s <= cur.end; ++s) {
        bool at_ls = s == 0 && bol_at_start;
        if (!at_ls && !(eol_start && cur.at_line_end(s))) {
            if (s >= cur.end) break;
            if (!first.test(cur.p[s])) continue;
        }
        Attempt a = run_attempt<TextCursor, false>(pg, d, cur, s, s == 0, flags.longest);
        if (a.reached_end) out.reached_end = true;
        if (!a.matched) continue;
        report_attempt(pg, d, cur, s, a, flags, base, record, out);
        return true;
    }
    return false;
}

bool search_literals(Program& pg, const TextCursor& cur, uint64_t pos, const MatchFlags& flags, const char* base,
                     uint32_t record, MatchResult& out) {
    LiteralHit hit;
    bool reached = false;
    bool found = pg.literals->search(cur.p, pos, cur.end, flags.longest, flags.ignore_case, hit, reached,
                                        flags.want_end);
    out.reached_end = reached;
    if (!found) return false;
    const LiteralString& s = pg.literals->strings()[hit.string];
    fill_result(out, base, 0, hit.start, hit.start + hit.length, record, hit.string + 1, s.accept);
    if (flags.track_groups && !s.groups.empty()) {
        out.groups = s.groups;
        out.groups_valid = true;
    }
    return true;
}

}  // namespace

// Mode-1 search over text[0, size): the line start is offset 0.
bool search_text(Program& pg, const char* text, std::size_t size, std::size_t pos, std::size_t line_end,
                 std::size_t terminator, uint32_t record, const MatchFlags& flags, MatchResult& out) {
    out.matched = false;
    out.groups_valid = false;
    out.groups.clear();
    out.reached_end = false;
    if (line_end > size) line_end = size;
    std::size_t end = std::min(size, line_end + terminator);
    if (pos > end) return false;
    TextCursor cur{reinterpret_cast<const unsigned char*>(text), line_end, end - line_end, end};
    if (pg.literals) return search_literals(pg, cur, pos, flags, text, record, out);
    return search_automaton(pg, cur, pos, flags, text, record, out);
}

}  // namespace rx

bool match_dispatch(const MatchRequest& request, const TextContext& context, MatchResult& result) {
    if (!request.expression || !request.expression->program) {
        result = MatchResult{};
        return false;
    }
    return rx::search_text(*request.expression->program, context.text.data(), context.text.size(), context.pos,
                           context.line_end, context.terminator, context.record, request.flags, result);
}

bool search_string(CompiledRegex& regex, std::string_view subject, std::size_t from, const MatchFlags& flags,
                   MatchResult& result) {
    if (!regex.program) {
        result = MatchResult{};
        return false;
    }
    return rx::search_text(*regex.program, subject.data(), subject.size(), from, subject.size(), 0, 1, flags,
                           result);
}

SubjectSearch::SubjectSearch(CompiledRegex& regex, std::string_view subject, const MatchFlags& flags)
    : regex_(regex), subject_(subject), flags_(flags) {
    rx::Program* pg = regex.program.get();
    if (!pg || pg->literals) return;
    rx::Dfa& d = pg->dfa(flags.ignore_case, false);
    pg->learn_shape();
    if (!pg->plain || d.start_anchored()) return;
    plain_ = pg;
    anchored_ = &d;
    unanchored_ = &pg->dfa(flags.ignore_case, true);
}

bool SubjectSearch::next(std::size_t from, MatchResult& out) {
    if (!plain_) return search_string(regex_, subject_, from, flags_, out);
    // search_text's preparation, for a whole string without terminator.
    out.matched = false;
    out.groups_valid = false;
    out.groups.clear();
    out.reached_end = false;
    const std::size_t end = subject_.size();
    if (from > end) return false;
    rx::TextCursor cur{reinterpret_cast<const unsigned char*>(subject_.data()), end, 0, end};
    return rx::search_plain_with(*plain_, *anchored_, *unanchored_, cur, from, flags_, subject_.data(), 1, out);
}

std::optional<GroupPosition> group_position(const MatchResult& result, unsigned depth, unsigned index) {
    if (!result.matched) return std::nullopt;
    if (depth == 0 || index == 0) return GroupPosition{0, result.length};
    if (!result.groups_valid || depth > 7 || index > 31) return std::nullopt;
    for (const GroupSpan& g : result.groups)
        if (g.depth == depth && g.index == index) {
            if (g.length == 0) return std::nullopt;
            return GroupPosition{g.start, g.length};
        }
    return std::nullopt;
}

}  // namespace orvik
