// The one table of token codes of the internal form: every code's number, name,
// display text and inline operand layout. The scanner, the walker, the writer,
// the reader, the executor's decoder and the dump tool all take operand sizes
// from here, so there is no second copy of them anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvik {

// Operand layout letters, in the order the bytes follow the code:
//   b = 8 bits, w = 16-bit word, l = 32-bit signed long, d = 8-byte double.
// All multi-byte operands are little-endian and unaligned.
//
// X(code, identifier, text, layout, stored)
//   stored = 0 for codes that never appear in a finished ActionString.
#define ORVIK_TOKEN_TABLE(X)                                                  \
    X(1, T_HEADER_END, "hdr_end", "", 1)   /* end of a statement header */    \
    X(2, T_LINE, "line", "wb", 1)          /* line number, file index */      \
    X(3, T_STRING, "string", "w", 1)       /* string-constant index */        \
    X(4, T_FIELD, "$", "", 1)                                                 \
    X(5, T_MATCHPART, "$$", "", 1)                                            \
    X(6, T_REGEX, "regex", "w", 1)         /* regex-constant index */         \
    X(7, T_CHAR, "char", "b", 1)                                              \
    X(8, T_INT, "int", "l", 1)                                                \
    X(9, T_FLOAT, "float", "d", 1)                                            \
    X(10, T_GLOBAL, "global", "w", 1)      /* 0-based variable index */       \
    X(11, T_LOCAL, "local_ref", "ww", 1)   /* scope, slot */                  \
    X(12, T_BUILTIN, "builtin", "w", 1)    /* built-in id 1..65 */            \
    X(13, T_FUNC, "function_ref", "w", 1)  /* user function number */         \
    X(14, T_PIECE, "next_piece", "", 1)    /* a zero byte follows, unread */  \
    X(15, T_SEMI, ";", "", 1)                                                 \
    X(16, T_COLON, ":", "", 1)                                                \
    X(17, T_END, "end", "", 1)                                                \
    X(18, T_LBRACE, "{", "", 1)                                               \
    X(19, T_RBRACE, "}", "", 1)                                               \
    X(20, T_LPAREN, "(", "", 1)                                               \
    X(21, T_RPAREN, ")", "", 1)                                               \
    X(22, T_LBRACKET, "[", "", 1)                                             \
    X(23, T_RBRACKET, "]", "", 1)                                             \
    X(24, T_COMMA, ",", "", 1)                                                \
    X(25, T_ASSIGN, "=", "", 1)                                               \
    X(26, T_OPASSIGN, "op=", "", 1)        /* the operator code follows */    \
    X(27, T_MUL, "*", "", 1)                                                  \
    X(28, T_DIV, "/", "", 1)                                                  \
    X(29, T_MOD, "%", "", 1)                                                  \
    X(30, T_PLUS, "+", "", 1)                                                 \
    X(31, T_MINUS, "-", "", 1)                                                \
    X(32, T_SHL, "<<", "", 1)                                                 \
    X(33, T_SHR, ">>", "", 1)                                                 \
    X(34, T_LT, "<", "", 1)                                                   \
    X(35, T_LE, "<=", "", 1)                                                  \
    X(36, T_GT, ">", "", 1)                                                   \
    X(37, T_GE, ">=", "", 1)                                                  \
    X(38, T_EQ, "==", "", 1)                                                  \
    X(39, T_NE, "!=", "", 1)                                                  \
    X(40, T_COMPL, "~", "", 1)                                                \
    X(41, T_BAND, "&", "", 1)                                                 \
    X(42, T_BXOR, "@", "", 1)                                                 \
    X(43, T_BOR, "|", "", 1)                                                  \
    X(44, T_NOT, "!", "", 1)                                                  \
    X(45, T_AND, "&&", "w", 1)             /* skip to the end of the chain */ \
    X(46, T_OR, "||", "w", 1)              /* skip to the end of the chain */ \
    X(47, T_MATCH, "~~", "", 1)                                               \
    X(48, T_NOT_MATCH, "!~", "", 1)                                           \
    X(49, T_INCR, "++", "", 1)                                                \
    X(50, T_DECR, "--", "", 1)                                                \
    X(51, T_QUEST, "?", "ww", 1)           /* false start, end */             \
    X(52, T_POW, "^", "", 1)                                                  \
    X(53, T_CONCAT, "concat", "", 1)       /* explicit concatenation */       \
    X(54, T_BREAK, "break", "", 1)                                            \
    X(55, T_CASE, "case", "ww", 1)         /* block, label length */          \
    X(56, T_CONTINUE, "continue", "", 1)                                      \
    X(57, T_CYCLE, "cycle", "", 1)                                            \
    X(58, T_DELETE, "delete", "", 1)                                          \
    X(59, T_DELETEA, "deletea", "", 1)                                        \
    X(60, T_DEFAULT, "default", "ww", 1)   /* block, label length */          \
    X(61, T_DO, "do", "ww", 1)             /* block, condition length */      \
    X(62, T_DO_WHILE, "do_while", "", 1)                                      \
    X(63, T_ELSE, "else", "", 0)                                              \
    X(64, T_ENDFILE, "endfile", "", 1)                                        \
    X(65, T_EXIT, "exit", "", 1)                                              \
    X(66, T_FOR, "for", "bww", 1)          /* kind, block, header length */   \
    X(67, T_IF, "if", "ww", 1)             /* then block, else block */       \
    X(68, T_IN, "in", "", 1)                                                  \
    X(69, T_LOCAL_DECL, "local", "ww", 1)  /* frame, names + 1 */             \
    X(70, T_NEXT, "next", "", 1)                                              \
    X(71, T_RETURN, "return", "", 1)                                          \
    X(72, T_SWITCH, "switch", "ww", 1)     /* block, header length */         \
    X(73, T_WHILE, "while", "w", 1)        /* block */                        \
    X(74, T_ELLIPSIS, "...", "", 0)                                           \
    X(75, T_BEGIN, "BEGIN", "", 1)                                            \
    X(76, T_END_PATTERN, "END", "", 1)                                        \
    X(77, T_FUNCTION, "function", "", 1)                                      \
    X(78, T_INITIAL, "INITIAL", "", 1)                                        \
    X(79, T_FINAL, "FINAL", "", 1)                                            \
    X(80, T_NOMATCH, "NOMATCH", "", 1)                                        \
    X(81, T_GROUP, "GROUP", "", 0)                                            \
    X(82, T_DEFERRED, "deferred", "w", 1)  /* skip over the argument */

// The codes by name, for switch labels and comparisons with operator fields
// (`case T_PLUS:`, `if constexpr (OP == T_PLUS)`).
enum TokenCode : uint8_t {
#define ORVIK_TOKEN_ENUM(code, id, text, layout, stored) id = code,
    ORVIK_TOKEN_TABLE(ORVIK_TOKEN_ENUM)
#undef ORVIK_TOKEN_ENUM
};

// The lowest and highest code, read from the table so a new code moves them.
namespace detail {
constexpr int token_bound(bool highest) {
    int lo = 255, hi = 0;
#define ORVIK_TOKEN_BOUND(code, id, text, layout, stored) \
    lo = code < lo ? code : lo;                           \
    hi = code > hi ? code : hi;
    ORVIK_TOKEN_TABLE(ORVIK_TOKEN_BOUND)
#undef ORVIK_TOKEN_BOUND
    return highest ? hi : lo;
}
}  // namespace detail
constexpr int kFirstToken = detail::token_bound(false);
constexpr int kLastToken = detail::token_bound(true);

// Kind bytes of the `for` statement.
constexpr uint8_t kForThreePart = 1;
constexpr uint8_t kForIn = 10;

struct TokenInfo {
    const char* name;    // identifier-like name for listings
    const char* text;    // source text or short description
    const char* layout;  // operand layout letters
    uint8_t size;        // operand bytes in total
    bool stored;         // may appear in a finished ActionString
};

namespace detail {
constexpr uint8_t layout_size(const char* l) {
    uint8_t n = 0;
    for (; *l; ++l) n += *l == 'b' ? 1 : *l == 'w' ? 2 : *l == 'l' ? 4 : *l == 'd' ? 8 : 0;
    return n;
}
struct TokenTable {
    TokenInfo info[256]{};
    constexpr TokenTable() {
        for (auto& i : info) i = {nullptr, nullptr, "", 0, false};
#define ORVIK_TOKEN_INFO(code, id, text, layout, stored) \
    info[code] = {#id, text, layout, layout_size(layout), stored != 0};
        ORVIK_TOKEN_TABLE(ORVIK_TOKEN_INFO)
#undef ORVIK_TOKEN_INFO
    }
};
inline constexpr TokenTable kTokenTable{};
}  // namespace detail

// Description of a code; the name is null for a byte that is no token code.
constexpr const TokenInfo& token_info(uint8_t code) { return detail::kTokenTable.info[code]; }
constexpr bool is_token_code(uint8_t code) { return token_info(code).name != nullptr; }
// Inline operand bytes that follow the code.
constexpr uint8_t operand_size(uint8_t code) { return token_info(code).size; }

// Little-endian operand access, shared by everything that reads the form.
inline uint16_t read_word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int32_t read_long(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
inline double read_double_operand(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void store_word(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace orvik
