// One match attempt of the automaton from a given start, shared by string and stream
// searches. A cursor supplies the bytes and the line geometry; the attempt walks the DFA
// one table lookup per byte and stops at the dead state. Internal to the regex library.
#pragma once

#include <algorithm>

#include "regex/program.h"

namespace orvik::rx {

// The outcome of one attempt.
struct Attempt {
    bool matched = false;
    uint64_t end = 0;         // one past the reported end
    uint32_t final = kNone;   // the Final that accepted last
    uint64_t point = 0;       // the step that recorded it (for the group replay)
    bool reached_end = false;  // the data ended while threads were still alive
};

// Steps are numbered so that a replay can stop at the same one: the `^` edges at the
// start s are s*4, the `$` edges at q are q*4+1, the byte at q is q*4+2.
inline uint64_t bol_point(uint64_t q) { return q * 4; }
inline uint64_t eol_point(uint64_t q) { return q * 4 + 1; }
inline uint64_t byte_point(uint64_t q) { return q * 4 + 2; }

enum class StepKind { Bol, Eol, Byte };

// Updates the replayed groups for a transition taken from state s: every thread whose
// edge takes part contributes the groups it lies inside (a group starts where it is first
// entered and reaches to the end of the last byte matched inside it).
inline void track_step(Dfa& d, uint32_t s, StepKind kind, unsigned char b, uint64_t offset, uint64_t advance,
                       GroupScratch& g) {
    const Nfa& nfa = d.nfa();
    for (uint64_t t : d.key(s)) {
        const NfaNode& nd = nfa.nodes[static_cast<uint32_t>(t >> 32)];
        if (nd.groups == 0) continue;
        bool takes = kind == StepKind::Bol   ? nd.kind == NodeKind::Bol
                     : kind == StepKind::Eol ? nd.kind == NodeKind::Eol
                                             : thread_consumes(nfa, d.fold(), t, b);
        if (!takes) continue;
        const GroupSet& gs = nfa.group_sets[nd.groups];
        if (gs.expression != g.expression) continue;
        for (GroupTag tag : gs.tags) {
            auto it = std::lower_bound(g.tags->begin(), g.tags->end(), tag, [](GroupTag a, GroupTag x) {
                return a.depth != x.depth ? a.depth < x.depth : a.index < x.index;
            });
            if (it == g.tags->end() || it->depth != tag.depth || it->index != tag.index) continue;
            std::size_t slot = static_cast<std::size_t>(it - g.tags->begin());
            if (!g.entered[slot]) {
                g.entered[slot] = 1;
                g.start[slot] = offset;
            }
            g.end[slot] = offset + advance;
        }
    }
}

// Cursor requirements:
//   bool at_line_end(uint64_t q)       the `$` test at q
//   int ensure(uint64_t q)             0: byte q available; 1: moved into a new record at q
//                                      (test the line end again); -1: no more data
//   const unsigned char* ptr(uint64_t q)  the byte at q (valid until the next ensure)
//   uint64_t body_end(uint64_t q)      bytes [q, body_end) are available and need no
//                                      line-end test before body_end
template <class Cursor, bool kTrack>
Attempt run_attempt(Program& pg, Dfa& d, Cursor& cur, uint64_t s, bool at_line_start, bool longest,
                    uint64_t stop_point = 0) {
    Attempt a;
    const Nfa& nfa = d.nfa();
    StopScratch& stops = pg.stops;
    stops.begin(nfa.stop_slots);
    uint32_t st = state_id(d.start());
    uint64_t accept_pos = 0;

    // In shortest mode a match found where `$` edges could still accept an earlier
    // expression at the same position waits for them before the attempt ends.
    bool settle = false;
    // Enters the target of a taken transition; true when the attempt is over.
    auto enter = [&](uint32_t entry, uint64_t e, uint64_t point) -> bool {
        st = state_id(entry);
        const Dfa::State& S = d.state(st);
        if (S.stop_len)
            for (uint32_t slot : d.stops(st)) stops.mark(slot, e);
        if (S.accept_final != kNone) {
            const FinalInfo& f = nfa.finals[S.accept_final];
            // A `$` edge can accept again at the same position: the first expression wins.
            bool keep = a.matched && e == accept_pos && nfa.finals[a.final].expression <= f.expression;
            if (!keep) {
                accept_pos = e;
                a.matched = true;
                a.final = S.accept_final;
                a.point = point;
                a.end = (f.stop_slot != kNone && stops.seen(f.stop_slot)) ? stops.end[f.stop_slot] : e;
            }
            if (!longest) {
                if (settle || !S.has_eol || (point & 3) == 1 || !cur.at_line_end(e)) return true;
                settle = true;
                return kTrack && point == stop_point;
            }
            if (!S.live && !S.has_eol) return true;
        }
        return kTrack && point == stop_point;
    };

    if (at_line_start && d.state(st).has_bol) {
        if (kTrack) track_step(d, st, StepKind::Bol, 0, 0, 0, pg.groups);
        uint32_t e = d.bol(st);
        if (state_id(e) == 0) return a;
        if (enter(e, s, bol_point(s))) return a;
    }
    uint64_t q = s;
    bool eol_done = false;
    for (;;) {
        if (!eol_done && d.state(st).has_eol && cur.at_line_end(q)) {
            eol_done = true;
            if (kTrack) track_step(d, st, StepKind::Eol, 0, q - s, 0, pg.groups);
            uint32_t e = d.eol(st);
            if (state_id(e) == 0) return a;
            if (enter(e, q, eol_point(q))) return a;
        }
        if (settle) return a;
        int r = cur.ensure(q);
        if (r < 0) {
            a.reached_end = d.state(st).live;
            return a;
        }
        if (r > 0) {
            eol_done = false;
            continue;
        }
        if (!kTrack) {
            // The inner loop: one lookup per byte while nothing needs attention.
            uint64_t lim = cur.body_end(q);
            const unsigned char* p = cur.ptr(q);
            const unsigned char* const p0 = p;
            const unsigned char* const e = p + (lim - q);
            const uint32_t* tab = d.table();
            while (p < e) {
                uint32_t t = tab[(static_cast<std::size_t>(st) << 8) | *p];
                if (t & kSpecial) break;
                st = t;
                ++p;
            }
            if (p != p0) {
                q += static_cast<uint64_t>(p - p0);
                eol_done = false;
                if (p == e) continue;
            }
        }
        unsigned char b = *cur.ptr(q);
        if (kTrack) track_step(d, st, StepKind::Byte, b, q - s, 1, pg.groups);
        uint32_t t = d.next(st, b);
        if (state_id(t) == 0) return a;
        ++q;
        eol_done = false;
        if (enter(t, q, byte_point(q - 1))) return a;
    }
}

}  // namespace orvik::rx
