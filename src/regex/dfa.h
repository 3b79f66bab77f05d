// The lazy deterministic automaton: states are sets of automaton threads (node, paired-
// class position), built on first use and cached with their 256-entry transition rows.
// Anchors are tested per state, outside the byte table. Internal to the regex library.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "regex/nfa.h"

namespace orvik::rx {

// Transition entries: a state id, with kSpecial set when the target needs attention
// (it accepts, holds a stop mark, or is the dead state). kUnknown: not built yet.
constexpr uint32_t kSpecial = 0x80000000u;
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
constexpr uint32_t kDead = kSpecial;  // state 0, the empty set
inline uint32_t state_id(uint32_t entry) { return entry & ~kSpecial; }

// Cache limits of one automaton; when either is reached the cache is flushed and rebuilt
// on demand, so memory stays bounded whatever the expression. Both are raised up to six
// times for a large automaton.
extern std::size_t g_dfa_max_states;
extern std::size_t g_dfa_max_threads;

class Dfa {
public:
    struct State {
        uint32_t key_off = 0, key_len = 0;
        uint32_t accept_final = kNone;  // the winning Final reached (first expression first)
        uint32_t stop_off = 0, stop_len = 0;
        uint32_t bol = kUnknown, eol = kUnknown;  // entries of the anchor transitions
        bool has_bol = false, has_eol = false;
        bool live = false;  // some thread still consumes bytes
    };

    // fold: ignore case. unanchored: every state also holds the start threads, so one
    // pass finds where the first match ends (used to reject texts without a match).
    Dfa(const Nfa& nfa, bool fold, bool unanchored);

    const uint32_t* table() const { return table_.data(); }
    const State& state(uint32_t id) const { return states_[id]; }
    std::span<const uint64_t> key(uint32_t id) const {
        return {pool_.data() + states_[id].key_off, states_[id].key_len};
    }
    std::span<const uint32_t> stops(uint32_t id) const {
        return {stop_pool_.data() + states_[id].stop_off, states_[id].stop_len};
    }
    bool fold() const { return fold_; }
    const Nfa& nfa() const { return nfa_; }

    // The start state (unanchored: the idle state); entry form.
    uint32_t start() { return start_ != kUnknown ? start_ : make_start(); }
    // Unanchored: the start at a line start (the `^` edges taken); entry form.
    uint32_t start_at_line();
    // Entry for byte b from state s (any cached id may be invalid afterwards: a full cache
    // is flushed; the returned entry is valid).
    uint32_t next(uint32_t s, unsigned char b) {
        uint32_t t = table_[(static_cast<std::size_t>(s) << 8) | b];
        return t != kUnknown ? t : compute(s, b);
    }
    uint32_t bol(uint32_t s);  // entry after the `^` edges of s
    uint32_t eol(uint32_t s);  // entry after the `$` edges of s
    // Bytes that some start thread consumes.
    const ByteSet& first_bytes() const { return first_bytes_; }
    // The only byte that can begin a match, or -1.
    int single_first_byte() const { return single_first_; }
    // True when the start threads are all `^` edges: only line starts can begin a match.
    bool start_anchored() const { return start_anchored_; }
    bool start_has_eol() const { return start_has_eol_; }
    // Threads of the idle set that each stored key holds: every key of an unanchored
    // automaton stands for its threads plus the idle ones, which are not stored (a key
    // is then only what is in flight, however many words start a match).
    std::size_t idle_in_keys() const { return strip_ ? 0 : idle_.size(); }
    uint64_t flushes() const { return flushes_; }
    std::size_t state_count() const { return states_.size(); }

private:
    uint32_t make_start();
    uint32_t compute(uint32_t s, unsigned char b);
    void closure(std::vector<uint64_t>& seeds, std::vector<uint64_t>& out);
    uint32_t intern(std::vector<uint64_t>& key);  // key sorted and unique; returns entry
    void add_idle(std::vector<uint64_t>& key);
    // Threads that step over byte b from `from` (the seeds of the next closure).
    void step(std::span<const uint64_t> from, unsigned char b, std::vector<uint64_t>& seeds) const;
    // The closed successors of the idle threads over a byte of class c (made once).
    const std::vector<uint64_t>& idle_step(unsigned char b);
    // The threads a state stands for, the idle ones included.
    std::span<const uint64_t> full_key(uint32_t id);
    void flush();
    void make_classes();
    const ByteSet& set_of(uint32_t i) const { return fold_ ? nfa_.folded[i] : nfa_.exact[i]; }

    const Nfa& nfa_;
    bool fold_;
    bool unanchored_;
    std::vector<State> states_;
    std::vector<uint64_t> pool_;
    std::vector<uint32_t> stop_pool_;
    std::vector<uint32_t> table_;
    std::vector<uint32_t> buckets_;  // open addressing: state id + 1, 0 = empty
    std::vector<uint64_t> idle_;     // start threads without Final/Stop/Bol (unanchored)
    std::size_t max_states_ = 0, max_threads_ = 0;  // this automaton's limits (the globals scaled)
    bool strip_ = false;             // unanchored with idle threads: keys leave them out
    bool idle_live_ = false, idle_eol_ = false;  // what the idle threads add to each state
    std::vector<std::vector<uint64_t>> idle_steps_;  // per byte class
    std::vector<uint8_t> idle_step_ready_;
    std::vector<uint8_t> idle_node_;  // per node: an idle thread (strip_ only)
    std::vector<uint64_t> full_;      // scratch of full_key
    std::vector<uint64_t> start_key_;
    uint32_t start_ = kUnknown, start_line_ = kUnknown;
    ByteSet first_bytes_;
    int single_first_ = -1;
    bool start_anchored_ = false, start_has_eol_ = false;
    uint8_t class_of_[256] = {};
    std::vector<std::vector<uint8_t>> class_bytes_;
    uint64_t flushes_ = 0;
    // scratch
    std::vector<uint64_t> seeds_, key_, stack_, visited_pairs_;
    std::vector<uint32_t> mark_;
    uint32_t mark_gen_ = 0;
};

// True when thread `t` (node, pair position) consumes byte b.
bool thread_consumes(const Nfa& nfa, bool fold, uint64_t t, unsigned char b);

}  // namespace orvik::rx
