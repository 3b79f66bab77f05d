// Plain-string matching for expression lists without operators: the strings with their
// fixed group positions, a first-byte scan for short strings, a skip-table search for
// long ones, and a trie with failure links for sets. Internal to the regex library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regex.h"

namespace orvik::rx {

// When set (the reference path), a single string is found by the general
// byte-at-a-time scan only, so that the block scan can be checked against it.
extern bool g_general_literal_scan;

struct LiteralString {
    std::string bytes;             // escapes decoded, grouping parentheses removed
    uint32_t accept = 1;
    std::vector<GroupSpan> groups;  // fixed positions, by depth then index
};

enum class PrepareStatus { Ok, Unbalanced };

// Rewrites one text into its string and group positions.
PrepareStatus prepare_literal(std::string_view text, uint32_t accept, LiteralString& out);

struct LiteralHit {
    std::size_t start = 0;
    std::size_t length = 0;
    uint32_t string = 0;  // 0-based index of the string found
};

class LiteralSet {
public:
    explicit LiteralSet(std::vector<LiteralString> strings);
    ~LiteralSet();

    MatcherKind kind() const { return kind_; }
    const std::vector<LiteralString>& strings() const { return strings_; }

    // Finds the leftmost occurrence in text[pos, end): the earliest start, then the
    // longest (or shortest) string there, then the first in the list. `reached_end` is
    // set when the end of the text might hold the beginning of an occurrence (for a
    // single string only when `want_end`; false otherwise).
    bool search(const unsigned char* text, std::size_t pos, std::size_t end, bool longest, bool fold,
                LiteralHit& hit, bool& reached_end, bool want_end = true);

private:
    struct Trie;
    bool search_single(const unsigned char* t, std::size_t pos, std::size_t end, bool fold, LiteralHit& hit);
    // search_single without case folding, sixteen places at a time; false when
    // it cannot decide (no block instructions, or too short a text), and the
    // general scan runs.
    bool search_blocks(const unsigned char* t, std::size_t pos, std::size_t end, LiteralHit& hit,
                       bool& decided) const;
    bool prefix_at_end(const unsigned char* t, std::size_t pos, std::size_t end, bool fold) const;
    Trie& trie(bool fold);

    std::vector<LiteralString> strings_;
    MatcherKind kind_;
    std::size_t rare_ = 0;  // index of the byte of a single string that is scanned for
    std::unique_ptr<Trie> tries_[2];
};

}  // namespace orvik::rx
