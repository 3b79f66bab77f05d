// The kinds of tree nodes: one list per node type that names each routine
// the decoder can give a node (the table built from it, with each routine's
// effect on the value-stack count, is in nodes.h).
#pragma once

#include <cstdint>

namespace orvik::ev {

// X(KIND, name, routine, general): routine is the node's routine, or null
// for a family of specialised routines that the decoder picks among by the
// operator and operand kinds (templates); general marks the routines the
// reference path builds trees from.
#define ORVIK_EXPR_KINDS(X)                                   \
    X(INT, "int", ev_int, true)                               \
    X(FLOAT, "float", ev_float, true)                         \
    X(CHAR, "char", ev_char, true)                            \
    X(STRING, "string", ev_string, true)                      \
    X(REGEX, "regex", ev_regex, true)                         \
    X(GLOBAL, "global", ev_global, true)                      \
    X(GLOBAL_NF, "global_nf", ev_global_nf, true)             \
    X(LOCAL, "local", ev_local, true)                         \
    X(EMPTY, "empty", ev_empty, true)                         \
    X(ERROR, "error", ev_error, true)                         \
    X(LINE, "line", ev_line, true)                            \
    X(FIELD, "field", ev_field, true)                         \
    X(FIELD_INT, "field_int", ev_field_int, false)            \
    X(FIELD_GLOBAL, "field_global", ev_field_global, false)   \
    X(FIELD_NF, "field_nf", ev_field_nf, false)               \
    X(FIELD_LOCAL, "field_local", ev_field_local, false)      \
    X(MATCHPART, "matchpart", ev_matchpart, true)             \
    X(LIST, "list", ev_list, true)                            \
    X(UNARY, "unary", ev_unary, true)                         \
    X(NOT, "not", ev_not, true)                               \
    X(COMPL, "compl", ev_compl, true)                         \
    X(PREINC, "preinc", ev_preinc, true)                      \
    X(POSTINC, "postinc", ev_postinc, true)                   \
    X(SUBSCRIPT, "subscript", ev_subscript, true)             \
    X(SUBSCRIPT_GLOBAL1, "subscript_global1", ev_subscript_global1, false) \
    X(ARITH2, "arith2", ev_arith2, true)                      \
    X(ARITH_CHAIN, "arith_chain", ev_arith_chain, true)       \
    X(COMPARE2, "compare2", ev_compare2, true)                \
    X(COMPARE_CHAIN, "compare_chain", ev_compare_chain, true) \
    X(MATCH_CHAIN, "match_chain", ev_match_chain, true)       \
    X(IN_CHAIN, "in_chain", ev_in_chain, true)                \
    X(AND, "and", ev_and, true)                               \
    X(OR, "or", ev_or, true)                                  \
    X(COND, "cond", ev_cond, true)                            \
    X(ASSIGN, "assign", ev_assign, true)                      \
    X(BUILTIN, "builtin", ev_builtin, true)                   \
    X(USER, "user", ev_user, true)                            \
    /* families: binary arithmetic, comparison and assignment reading    */ \
    /* constant and variable operands directly, `v = v x` appended in     */ \
    /* place, built-in calls of up to four arguments (and length), user   */ \
    /* calls of up to six (they may rewrite themselves at the first call) */ \
    X(ARITH2_DIRECT, "arith2_direct", nullptr, false)         \
    X(COMPARE2_DIRECT, "compare2_direct", nullptr, false)     \
    X(ASSIGN_DIRECT, "assign_direct", nullptr, false)         \
    X(APPEND, "append", nullptr, false)                       \
    X(BUILTIN_DIRECT, "builtin_direct", nullptr, false)       \
    X(USER_DIRECT, "user_direct", nullptr, false)

#define ORVIK_STMT_KINDS(X)                                   \
    X(EMPTY, "empty", ex_empty, true)                         \
    X(ERROR, "error", ex_error, true)                         \
    X(EXPR, "expr", ex_expr, true)                            \
    X(STORE, "store", ex_store, false)                        \
    X(BLOCK, "block", ex_block, true)                         \
    X(SEQ, "seq", ex_seq, true)                               \
    X(BREAK, "break", ex_break, true)                         \
    X(CONTINUE, "continue", ex_continue, true)                \
    X(IF, "if", ex_if, true)                                  \
    X(WHILE, "while", ex_while, true)                         \
    X(DO, "do", ex_do, true)                                  \
    X(FOR3, "for3", ex_for3, true)                            \
    X(FORIN, "forin", ex_forin, true)                         \
    X(SWITCH, "switch", ex_switch, true)                      \
    X(CASE, "case", ex_case, true)                            \
    X(DEFAULT, "default", ex_default, true)                   \
    X(CYCLE, "cycle", ex_cycle, true)                         \
    X(LEAVE, "leave", ex_leave, true)                         \
    X(EXIT, "exit", ex_exit, true)                            \
    X(RETURN, "return", ex_return, true)                      \
    X(RETURN_LOCAL, "return_local", ex_return_local, false)   \
    X(RETURN_GLOBAL, "return_global", ex_return_global, false) \
    X(DELETE, "delete", ex_delete, true)                      \
    X(DELETEA, "deletea", ex_deletea, true)                   \
    X(LOCAL, "local", ex_local, true)                         \
    /* families: a direct store to a global as a statement, an `if` and a */ \
    /* three-part `for` whose condition compares two direct operands      */ \
    X(STORE_DIRECT, "store_direct", nullptr, false)           \
    X(IF_COMPARE, "if_compare", nullptr, false)               \
    X(FOR3_COMPARE, "for3_compare", nullptr, false)

#define ORVIK_KIND_ENUM(K, name, routine, general) K,
enum class XK : uint8_t { ORVIK_EXPR_KINDS(ORVIK_KIND_ENUM) };
enum class SK : uint8_t { ORVIK_STMT_KINDS(ORVIK_KIND_ENUM) };
#undef ORVIK_KIND_ENUM

#define ORVIK_KIND_COUNT(K, name, routine, general) +1
constexpr int kExprKinds = 0 ORVIK_EXPR_KINDS(ORVIK_KIND_COUNT);
constexpr int kStmtKinds = 0 ORVIK_STMT_KINDS(ORVIK_KIND_COUNT);
#undef ORVIK_KIND_COUNT

}  // namespace orvik::ev
