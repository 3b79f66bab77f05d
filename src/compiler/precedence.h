// The precedence levels of the two-operand operators: which tokens continue
// an operand chain at each level. The expression compiler parses by them and
// the executor's decoder rebuilds trees by them, so the two cannot drift apart.
#pragma once

#include "compiler/tokens.h"

namespace orvik {

// Levels 6 to 16, loosest first; each level's operands are of the next one,
// the last's are exponentiations (level 17). `in` and concatenation have
// their own shape (their operands are primaries, and concatenation may be
// implicit), the others chain their operators left to right.
enum PrecedenceLevel {
    L_BOR = 6, L_BXOR, L_BAND, L_IN, L_MATCH, L_EQUALITY, L_RELATIONAL, L_SHIFT, L_CONCAT,
    L_ADDITIVE, L_MULTIPLICATIVE,
};

// Whether tok is an operator of the level (not for L_IN and L_CONCAT).
constexpr bool level_operator(int level, int tok) {
    switch (level) {
        case L_BOR: return tok == T_BOR;
        case L_BXOR: return tok == T_BXOR;
        case L_BAND: return tok == T_BAND;
        case L_MATCH: return tok == T_MATCH || tok == T_NOT_MATCH;
        case L_EQUALITY: return tok == T_EQ || tok == T_NE;
        case L_RELATIONAL: return tok == T_LT || tok == T_LE || tok == T_GT || tok == T_GE;
        case L_SHIFT: return tok == T_SHL || tok == T_SHR;
        case L_ADDITIVE: return tok == T_PLUS || tok == T_MINUS;
        case L_MULTIPLICATIVE: return tok == T_MUL || tok == T_DIV || tok == T_MOD;
        default: return false;
    }
}

// Tokens that start an operand of implicit (or explicit) concatenation.
constexpr bool starts_concatenated(int tok) {
    switch (tok) {
        case T_CONCAT: case T_LOCAL: case T_GLOBAL: case T_LPAREN: case T_STRING: case T_FIELD:
        case T_MATCHPART: case T_REGEX: case T_CHAR: case T_INT: case T_FLOAT: case T_FUNC:
        case T_NOT: case T_COMPL: case T_BUILTIN:
            return true;
        default:
            return false;
    }
}

// Whether tok continues an operand chain at the level.
constexpr bool continues_level(int level, int tok) {
    return level == L_IN       ? tok == T_IN
           : level == L_CONCAT ? starts_concatenated(tok)
                               : level_operator(level, tok);
}

}  // namespace orvik
