// ActionStrings and pattern strings: the byte streams of token codes that the
// compiler produces, the executor decodes, and the internal-form file stores.
// Also the code walker that steps over operands without evaluating anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compiler/tokens.h"

namespace orvik {

// Pieces of at most 3072 bytes plus the token that crossed that mark. Every
// piece but the last ends with code 14 and a zero byte; the last ends with 17.
constexpr std::size_t kPieceSize = 3072;
constexpr std::size_t kMaxPieces = 100;
// Piece lengths and skip offsets are 16-bit words in the form.
constexpr std::size_t kMaxPieceBytes = 65535;

struct ActionString {
    std::vector<std::vector<uint8_t>> pieces;
};

// A pattern (or a range's stop pattern): one piece, its bytes up to and
// including the end code 17, then one zero byte.
using PatternString = std::vector<uint8_t>;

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
