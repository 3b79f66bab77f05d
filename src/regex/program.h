// What a CompiledRegex holds inside: the automaton (built lazily into up to four cached
// DFAs) or the literal set, and the scratch that searches reuse so that they allocate
// nothing. Internal to the regex library.
#pragma once

#include <memory>
#include <vector>

#include "regex/dfa.h"
#include "regex/literal.h"
#include "regex/nfa.h"
#include "regex/regex.h"
#include "regex/stream.h"

namespace orvik::rx {

// Most bytes consumed on any path from an entry of the automaton, or kNone when some
// cycle is reachable (the length is then unbounded).
uint32_t longest_consuming_path(const Nfa& nfa);

// Remembered ends of the stop marks during one attempt.
struct StopScratch {
    std::vector<uint64_t> end;
    std::vector<uint32_t> gen;
    uint32_t current = 0;
    void begin(std::size_t slots) {
        if (gen.size() < slots) {
            gen.resize(slots, 0);
            end.resize(slots, 0);
        }
        if (++current == 0) {
            std::fill(gen.begin(), gen.end(), 0);
            current = 1;
        }
    }
    void mark(uint32_t slot, uint64_t e) {
        gen[slot] = current;
        end[slot] = e;
    }
    bool seen(uint32_t slot) const { return gen[slot] == current; }
};

// Group positions of one expression while an attempt is replayed.
struct GroupScratch {
    uint32_t expression = 0;  // 0-based
    const std::vector<GroupTag>* tags = nullptr;
    std::vector<uint64_t> start, end;
    std::vector<uint8_t> entered;
};

struct Program {
    MatcherKind kind = MatcherKind::Automaton;
    uint32_t expression_count = 0;
    bool has_groups = false;

    Nfa nfa;             // the automaton (for a literal set: built on first stream search)
    bool nfa_ready = false;
    std::unique_ptr<LiteralSet> literals;
    std::unique_ptr<Dfa> dfas[2][2];  // [ignore case][unanchored]

    StopScratch stops;
    GroupScratch groups;
    std::vector<StreamRecord> records;

    // Most bytes any path through the automaton consumes (kNone: no bound, a loop
    // consumes), and whether it has no anchor and no stop mark; worked out when a
    // search first asks.
    uint32_t longest = 0;
    bool plain = false;
    bool shape_ready = false;

    // The automaton form of the list (a literal set gets one on demand).
    const Nfa& automaton();
    Dfa& dfa(bool fold, bool unanchored) {
        Dfa* d = dfas[fold ? 1 : 0][unanchored ? 1 : 0].get();
        return d ? *d : make_dfa(fold, unanchored);
    }
    Dfa& make_dfa(bool fold, bool unanchored);
    void learn_shape() {
        if (shape_ready) return;
        const Nfa& n = automaton();
        longest = longest_consuming_path(n);
        plain = true;
        for (const NfaNode& nd : n.nodes)
            if (nd.kind == NodeKind::Bol || nd.kind == NodeKind::Eol || nd.kind == NodeKind::Stop) plain = false;
        shape_ready = true;
    }
};

}  // namespace orvik::rx
