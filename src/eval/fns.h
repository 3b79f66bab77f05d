// The evaluation routine of every kind of tree node, named after what it
// runs, so that the decoder can pick them, and eval_node, through which
// every expression node is run. Internal to src/eval.
#pragma once

#include "driver/diag.h"
#include "eval/nodes.h"

namespace orvik::ev {

// ---- expressions (expr.cpp) ----------------------------------------------------
void ev_int(const Expr*, Cell*, Val&);
void ev_float(const Expr*, Cell*, Val&);
void ev_char(const Expr*, Cell*, Val&);
void ev_string(const Expr*, Cell*, Val&);
void ev_regex(const Expr*, Cell*, Val&);
void ev_global(const Expr*, Cell*, Val&);
void ev_global_nf(const Expr*, Cell*, Val&);
void ev_local(const Expr*, Cell*, Val&);
void ev_empty(const Expr*, Cell*, Val&);
void ev_error(const Expr*, Cell*, Val&);  // k.i: the error number
void ev_line(const Expr*, Cell*, Val&);   // sets the current line, then evaluates a
void ev_field(const Expr*, Cell*, Val&);
void ev_field_int(const Expr*, Cell*, Val&);  // $ of an integer constant
void ev_field_global(const Expr*, Cell*, Val&);  // $ of a global variable
void ev_field_nf(const Expr*, Cell*, Val&);      // $NF
void ev_field_local(const Expr*, Cell*, Val&);   // $ of a local variable
void ev_matchpart(const Expr*, Cell*, Val&);
void ev_list(const Expr*, Cell*, Val&);
void ev_unary(const Expr*, Cell*, Val&);  // op 30 plus, 31 minus
void ev_not(const Expr*, Cell*, Val&);
void ev_compl(const Expr*, Cell*, Val&);
void ev_preinc(const Expr*, Cell*, Val&);
void ev_postinc(const Expr*, Cell*, Val&);
void ev_subscript(const Expr*, Cell*, Val&);
void ev_subscript_global1(const Expr*, Cell*, Val&);
void ev_arith2(const Expr*, Cell*, Val&);
void ev_arith_chain(const Expr*, Cell*, Val&);
void ev_compare2(const Expr*, Cell*, Val&);
void ev_compare_chain(const Expr*, Cell*, Val&);
void ev_match_chain(const Expr*, Cell*, Val&);
void ev_in_chain(const Expr*, Cell*, Val&);
void ev_and(const Expr*, Cell*, Val&);
void ev_or(const Expr*, Cell*, Val&);
void ev_cond(const Expr*, Cell*, Val&);
void ev_assign(const Expr*, Cell*, Val&);

// ---- calls (call.cpp) --------------------------------------------------------------
void ev_builtin(const Expr*, Cell*, Val&);
void ev_user(const Expr*, Cell*, Val&);
// The routine for a built-in call whose arguments are decoded (chosen when
// decoding; may keep what it found about the arguments in the node).
EvalFn builtin_call_routine(Expr* e);
// The routine for a user call with n arguments (chosen when decoding).
EvalFn user_call_routine(uint16_t n);

// ---- statements (stmt.cpp) ---------------------------------------------------------
void ex_empty(const Stmt*);
void ex_error(const Stmt*);  // op: the error number
void ex_expr(const Stmt*);
void ex_store(const Stmt*);  // an assignment to a plain variable as a statement
void ex_block(const Stmt*);
void ex_seq(const Stmt*);
void ex_break(const Stmt*);
void ex_continue(const Stmt*);
void ex_if(const Stmt*);
void ex_while(const Stmt*);
void ex_do(const Stmt*);
void ex_for3(const Stmt*);
void ex_forin(const Stmt*);
void ex_switch(const Stmt*);
void ex_case(const Stmt*);
void ex_default(const Stmt*);
void ex_cycle(const Stmt*);
void ex_leave(const Stmt*);  // next, endfile: op is the code
void ex_exit(const Stmt*);
void ex_return(const Stmt*);
void ex_return_local(const Stmt*);   // return of a local variable
void ex_return_global(const Stmt*);  // return of a global variable
void ex_delete(const Stmt*);
void ex_deletea(const Stmt*);
void ex_local(const Stmt*);

// Evaluates an expression node: every node leaves its result as one more item
// on the value stack. The checked build verifies that after every node, so a
// routine that counts wrongly is caught where it runs.
#ifdef ORVIK_CHECK_STACK
[[noreturn]] void stack_count_fault(const Expr* e, int before, int after);
inline void eval_node(const Expr* e, Cell* dest, Val& out) {
    const int before = g_vs;
    e->fn(e, dest, out);
    if (g_vs != before + ExprKindInfo::net) [[unlikely]] stack_count_fault(e, before, g_vs);
}
#else
inline void eval_node(const Expr* e, Cell* dest, Val& out) { e->fn(e, dest, out); }
#endif

// Evaluates e and takes its result off the value stack at once: the caller
// holds the value from here on (a statement's operand, or one an operator
// consumes before it evaluates the next).
inline void take_node(const Expr* e, Cell* dest, Val& out) {
    eval_node(e, dest, out);
    operand_taken();
}

// Runs one statement, first moving the current line when a marker preceded it.
inline void exec(const Stmt* s) {
    if (s->marked) {
        g_diag.current_line = s->line;
        g_diag.current_source = s->file;
    }
    s->fn(s);
}

// Runs the statements of a decoded action until its end or a control code.
inline void run_statements(const Stmt* root) {
    g_pattern_flag = false;
    exec(root);
}

// ---- the statement trace (stmt.cpp) --------------------------------------------------
// TRACE's Cell (an empty Cell until the executor starts); tracing is off
// while it is empty or an integer with low 16 bits 0, which the inline test
// decides without a call, the integer first as it is the usual value.
extern Cell* g_trace_cell;
inline bool trace_maybe() {
    const Cell* t = g_trace_cell;
    if (t->type == VT_INT) [[likely]] return (t->v.i & 0xFFFF) != 0;
    return t->type != VT_EMPTY;
}
// Writes the trace lines of a keyword and value when TRACE selects it.
void trace_statement(const char* keyword, const Cell* value);
void trace_text(const char* keyword, std::string_view value);

// ---- operand classes (fast.cpp, dump.cpp) --------------------------------------------
// The class of an operand that the specialised routines are chosen by:
// general node, constant, global variable, local variable, NF (a global that
// first has a pending record split).
enum OperandKind { KG, KC, KV, KL, KN };
inline int kind_of(const Expr* x) {
    if (x->kind == XK::INT || x->kind == XK::FLOAT || x->kind == XK::CHAR || x->kind == XK::STRING) return KC;
    if (x->kind == XK::GLOBAL) return KV;
    if (x->kind == XK::GLOBAL_NF) return KN;
    if (x->kind == XK::LOCAL) return KL;
    return KG;
}

// ---- support the decoder needs (call.cpp) ------------------------------------------
// The names of a local frame as static texts (the owner names of its Cells);
// null when the frame does not exist.
const StrRep* const* frame_names(uint16_t frame, uint16_t* count);

}  // namespace orvik::ev
