// The nondeterministic automaton that the parser builds from expression texts and the
// lazy DFA runs on: byte-set edges, anchors, paired classes, the stop mark, and per node
// the tagged groups it lies inside. Internal to the regex library.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace orvik::rx {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct ByteSet {
    uint64_t w[4] = {0, 0, 0, 0};
    void set(unsigned b) { w[b >> 6] |= uint64_t{1} << (b & 63); }
    bool test(unsigned b) const { return (w[b >> 6] >> (b & 63)) & 1; }
    void set_all() { w[0] = w[1] = w[2] = w[3] = ~uint64_t{0}; }
    void flip() {
        for (uint64_t& x : w) x = ~x;
    }
    bool operator==(const ByteSet& o) const {
        return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2] && w[3] == o.w[3];
    }
};

inline unsigned char fold_byte(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline unsigned char other_case(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 'a' && c <= 'z') return c - 32;
    return c;
}

enum class NodeKind : uint8_t {
    Byte,   // consumes one byte of the node's set
    Pair,   // paired class: consumes a member, pairing by position
    Bol,    // empty edge taken only at the start of a line
    Eol,    // empty edge taken only at the end of a line or in its terminator
    Split,  // empty edges to out and out2 (either may be absent)
    Stop,   // the stop mark @: empty edge, remembers the reported end
    Final,  // an expression (one top-level alternative of it) has matched
};

struct NfaNode {
    NodeKind kind = NodeKind::Split;
    uint32_t out = kNone;
    uint32_t out2 = kNone;
    uint32_t arg = 0;     // Byte: set; Pair: pair class; Stop: stop slot; Final: final index
    uint32_t groups = 0;  // group set of the tagged groups this element lies inside (0: none)
};

struct PairClass {
    std::vector<unsigned char> members;  // in order of writing
    std::vector<unsigned char> folded;   // lower-cased copy, for ignore-case matching
};

struct FinalInfo {
    uint32_t expression;  // 1-based position in the list
    uint32_t accept;      // the caller's accept value
    uint32_t stop_slot;   // stop slot of this alternative, or kNone
};

struct GroupTag {
    uint8_t depth;
    uint8_t index;
};

struct GroupSet {
    uint32_t expression;  // 0-based
    std::vector<GroupTag> tags;
};

struct Nfa {
    std::vector<NfaNode> nodes;
    std::vector<ByteSet> exact;   // per byte set: matching exactly
    std::vector<ByteSet> folded;  // the same set under ignore case
    std::vector<PairClass> pairs;
    std::vector<FinalInfo> finals;
    std::vector<GroupSet> group_sets{GroupSet{0, {}}};
    std::vector<std::vector<GroupTag>> expr_groups;  // per expression: tagged groups, sorted
    std::vector<uint32_t> entries;                   // first node of each expression
    uint32_t stop_slots = 0;
    bool has_groups = false;  // some expression contains a parenthesis
    uint32_t expression_count = 0;
    std::map<std::array<uint64_t, 8>, uint32_t> set_ids;  // interning of byte sets

    // The index of the set pair (exact, folded), added when new.
    uint32_t intern_set(const ByteSet& exact_set, const ByteSet& folded_set);
};

enum class ParseStatus { Ok, Syntax, Unbalanced, TooLarge };

// Parses one expression text (already expanded) as expression number index+1 of the list
// and adds it to the automaton.
ParseStatus parse_expression(Nfa& nfa, std::string_view text, uint32_t index, uint32_t accept);

// Adds a plain string as an expression (the automaton form of a literal set).
void add_literal_expression(Nfa& nfa, std::string_view bytes, uint32_t index, uint32_t accept);

// Node budget of one automaton; a larger expression fails as TooLarge.
constexpr std::size_t kMaxNfaNodes = std::size_t{16} << 20;

}  // namespace orvik::rx
