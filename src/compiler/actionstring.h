// ActionStrings and pattern strings: the byte streams of token codes that the
// compiler produces, the executor decodes, and the internal-form file stores.
// Also the code walker that steps over operands without evaluating anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "compiler/tokens.h"

namespace orvik {

// Pieces of at most 3072 bytes plus the token that crossed that mark. Every
// piece but the last ends with code 14 and a zero byte; the last ends with 17.
constexpr std::size_t kPieceSize = 3072;
constexpr std::size_t kMaxPieces = 100;
// Piece lengths and skip offsets are 16-bit words in the form.
constexpr std::size_t kMaxPieceBytes = 65535;

// The executable tree a string is decoded into, held by the string itself
// so that a run finds it without a lookup and it goes when the string goes.
// The executor fills it on the first run and gives the routine that frees it
// (this library does not know the tree's type). A copy or a moved-from
// string starts empty: a tree belongs to the bytes it was made from. It is
// no part of the internal form and is never written.
class DecodedTree {
public:
    DecodedTree() = default;
    DecodedTree(const DecodedTree&) noexcept {}
    DecodedTree(DecodedTree&& o) noexcept { o.reset(); }
    DecodedTree& operator=(const DecodedTree&) noexcept {
        reset();
        return *this;
    }
    DecodedTree& operator=(DecodedTree&& o) noexcept {
        reset();
        o.reset();
        return *this;
    }
    ~DecodedTree() { reset(); }

    const void* get() const { return tree_; }
    void set(void* tree, void (*drop)(void*)) const {
        reset();
        tree_ = tree;
        drop_ = drop;
    }
    void reset() const {
        if (tree_) drop_(tree_);
        tree_ = nullptr;
    }

private:
    mutable void* tree_ = nullptr;
    mutable void (*drop_)(void*) = nullptr;
};

struct ActionString {
    ActionString() = default;
    explicit ActionString(std::vector<std::vector<uint8_t>> p) : pieces(std::move(p)) {}

    std::vector<std::vector<uint8_t>> pieces;
    DecodedTree tree;        // run as statements
    DecodedTree value_tree;  // evaluated as an expression list (a GROUP member)
};

// A pattern (or a range's stop pattern): one piece, its bytes up to and
// including the end code 17, then one zero byte.
struct PatternString : std::vector<uint8_t> {
    using std::vector<uint8_t>::vector;
    DecodedTree tree;
};

// One step of a walk over codes: from `pos`, skip codes with their operands
// and stop after the first code 10, 14 or 17 (or at the end of the bytes).
// Returns the position after that code and stores the code (0 when the bytes
// ran out first, which a well-formed string never does).
std::size_t next_code(const uint8_t* bytes, std::size_t size, std::size_t pos, uint8_t* code);

// Length of a pattern string up to and including its end code 17, found by
// walking codes so that an operand byte of value 17 is not taken for it.
// Returns 0 when no end code is found.
std::size_t pattern_length(const uint8_t* bytes, std::size_t size);

// Number of pieces up to and including the first one whose last byte is 17.
std::size_t counted_pieces(const ActionString& a);

}  // namespace orvik
