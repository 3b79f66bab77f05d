// The statement executor: blocks and their local scopes, the loops, if,
// switch with its two passes, the statements that end an action early, delete
// and deletea, local declarations, and the TRACE output.
#include <string>

#include "compiler/tokens.h"
#include "driver/diag.h"
#include "eval/eval.h"
#include "eval/fns.h"
#include "eval/loop.h"
#include "eval/match.h"
#include "eval/ops.h"
#include "eval/scopes.h"
#include "values/array.h"
#include "values/number.h"
#include "values/vars.h"

namespace orvik::ev {

namespace {
Cell g_no_trace;  // TRACE before the executor starts: empty
}
// Points at the Cell whose value picks what is traced. trace_text takes a null pointer as off, and
// an empty Cell such as this one matches none of its cases, which is off too.
Cell* g_trace_cell = &g_no_trace;

namespace {

// Runs a nested block (one statement or a label's statements). The depth of
// nesting is guarded where it grows: compound statements, label sequences
// and calls.
inline void run_block(const Stmt* s) { exec(s); }

// CTL_CONTINUE is left out: the loops clear it after each body, so testing this mask tells them
// whether to stop rather than go round again.
constexpr uint8_t kStopLoopMode = CTL_BREAK | CTL_RETURN | CTL_RUN;

inline bool truth(const Cell* c) { return c->type == VT_INT ? c->v.i != 0 : cell_truth(c); }

// Evaluates a condition and takes its truth, tracing it under `keyword`.
bool condition(const Expr* e, Cell* t, const char* keyword) {
    Val v;
    take_node(e, t, v);
    // The truth is read and traced before release, which empties a temporary and applies a pending
    // postfix step. For i-- with i at 1 the answer is true, and i becomes 0 afterwards.
    bool r = truth(v.cell);
    if (trace_maybe()) trace_statement(keyword, v.cell);
    release(v);
    return r;
}

// The release is what carries out a pending postfix step, so a statement that is just i++ has its
// effect there and not in take_node.
void evaluate_and_release(const Expr* e) {
    Temp t;
    Val v;
    take_node(e, &t, v);
    release(v);
}

}  // namespace

// ---- trace ---------------------------------------------------------------------------

void trace_text(const char* keyword, std::string_view value) {
    // The type of the trace value chooses the test. A regex is matched against the keyword and a
    // string must equal it exactly, while numbers switch all keywords on or off. Integers count by
    // their low 16 bits: 65536 is off, 65537 is on.
    Cell* t = g_trace_cell;
    if (!t) return;
    std::string_view k(keyword);
    bool on = false;
    switch (t->type) {
        case VT_REGEX: on = trace_matches(t->v.index, k); break;
        case VT_STRING: on = t->text() == k; break;
        case VT_CHAR: on = t->v.c != 0; break;
        case VT_INT: on = (t->v.i & 0xFFFF) != 0; break;
        case VT_INT_STRING: on = (cell_to_int(t) & 0xFFFF) != 0; break;
        case VT_FLOAT: on = t->v.d != 0.0; break;
        case VT_FLOAT_STRING: on = cell_to_double(t) != 0.0; break;
        default: break;
    }
    if (!on) return;
    std::string out = "Stmt Trace: ";
    out += k;
    out += "\nStmt Value: ";
    out += value;
    out += '\n';
    write_stderr(out);
    print_context();
}

void trace_statement(const char* keyword, const Cell* value) {
    // The scratch string must outlive the trace_text call, since the text may be a view into it.
    std::string scratch;
    std::string_view text = value ? cell_to_text(value, scratch) : std::string_view();
    trace_text(keyword, text);
}

// ---- statements -----------------------------------------------------------------------

void ex_empty(const Stmt*) {}

void ex_error(const Stmt* s) { report_error(s->op); }

void ex_expr(const Stmt* s) { evaluate_and_release(s->a); }

namespace {
Temp g_store_scratch;  // never written by a direct store; emptied should it be
}

// Sharing one static scratch Cell saves setting up and destroying a Temp for each store. It must
// be empty again on leaving, because the next store starts from it.
void ex_store(const Stmt* s) {
    Val v;
    take_node(s->a, &g_store_scratch, v);
    release(v);
    if (g_store_scratch.type != VT_EMPTY) temp_clear(&g_store_scratch);
}

// Stops on any pending flag, continue included. Since leaving early is done with flags and not
// jumps, control still reaches the end, where the scopes opened by `local` statements inside the
// block are closed.
void ex_block(const Stmt* s) {
    native_guard();
    int top = g_scope_top;
    for (uint32_t i = 0; i < s->n; ++i) {
        if (g_ctl) break;
        exec(s->items[i]);
    }
    if (g_scope_top != top) scope_close_to(top);
}

// Unlike ex_block, a pending continue alone does not end the sequence, and no scopes are closed: a
// `local` run directly in it stays open until an enclosing block closes it.
void ex_seq(const Stmt* s) {
    native_guard();
    for (uint32_t i = 0; i < s->n; ++i) {
        if (g_ctl & kStopLoopMode) break;
        exec(s->items[i]);
    }
}

void ex_break(const Stmt*) { g_ctl |= CTL_BREAK; }
void ex_continue(const Stmt*) { g_ctl |= CTL_CONTINUE; }

// A statement's condition: the direct test when it has one and no trace
// needs the value.
inline bool check(const Stmt* s, const Expr* e, Temp& t, const char* keyword) {
    if (s->test && !trace_maybe()) return s->test(e);
    return condition(e, &t, keyword);
}

void ex_if(const Stmt* s) {
    bool yes;
    if (s->test && !trace_maybe()) {
        yes = s->test(s->a);  // no temporary to set up when the test is direct
    } else {
        // This temporary is destroyed before the chosen branch runs, so it holds no value during
        // nested statements.
        Temp t;
        yes = condition(s->a, &t, "if");
    }
    if (yes) {
        if (s->body) run_block(s->body);
    } else if (s->other) {
        run_block(s->other);
    }
}

void ex_while(const Stmt* s) {
    // A break already pending is not this loop's own. Returning here keeps the bit set, where the
    // end of the function would clear it.
    if (g_ctl & CTL_BREAK) return;
    Temp t;
    while (!(g_ctl & (CTL_RETURN | CTL_RUN))) {
        if (!check(s, s->a, t, "while")) break;
        if (s->body) run_block(s->body);
        g_ctl &= static_cast<uint8_t>(~CTL_CONTINUE);
        if (g_ctl & CTL_BREAK) break;
    }
    // The loop uses up its break, while a return or run_control code stays set for the callers to
    // act on.
    g_ctl &= static_cast<uint8_t>(~CTL_BREAK);
}

// The condition's value is kept unreleased until the top of the next pass so that the "do" trace
// can show it; the first pass traces no value. Releasing it before the body also applies its
// postfix step in time for the body to see. `have` tells whether v still needs releasing, which is
// the case after a false condition but not after a break in the body.
void ex_do(const Stmt* s) {
    Temp t;
    Val v;
    bool have = false;
    for (;;) {
        if (trace_maybe()) trace_statement("do", have ? v.cell : nullptr);
        if (have) {
            release(v);
            have = false;
        }
        if (s->body) run_block(s->body);
        g_ctl &= static_cast<uint8_t>(~CTL_CONTINUE);
        if (g_ctl & kStopLoopMode) {
            g_ctl &= static_cast<uint8_t>(~CTL_BREAK);
            break;
        }
        take_node(s->a, &t, v);
        have = true;
        if (!cell_truth(v.cell)) break;
    }
    if (have) release(v);
}

bool for_condition(const Expr* e, Cell* t) { return condition(e, t, "for"); }

void evaluate_for_effect(const Expr* e) { evaluate_and_release(e); }

// s->test is called without a null check, so a statement may use this handler only if it has a
// direct test.
void ex_for3(const Stmt* s) {
    for3_loop(s, [s](const Expr* e) { return s->test(e); });
}

void ex_forin(const Stmt* s) {
    Temp vt;
    Val var;
    take_node(s->a, &vt, var);
    // If the loop variable is an array element, evaluating the array or running the body could
    // delete it. The hold keeps its Cell alive until after the final release.
    Hold hold_var(var.cell);
    Temp at;
    Val arr;
    {
        // Looking up without creating means that looping over a missing element does not add it to
        // the array.
        LookupFlag lookup(true);
        take_node(s->b, &at, arr);
    }
    Cell* c = arr.cell;
    // There must be a level left below the subscripts used. With depth 2, one subscript gives 2 >
    // 1 and the loop runs; two subscripts give 2 > 2 and the body is skipped without an error, as
    // it is for a scalar.
    int below = arr.subscripts;
    Cell* lv = var.cell;
    if (c != &g_absent && c->depth > below && lv != &g_absent) {
        ArrayIter it;
        if (it.start(c, below)) {
            while (it.next(lv)) {
                if (trace_maybe()) trace_statement("for", lv);
                if (s->body) run_block(s->body);
                g_ctl &= static_cast<uint8_t>(~CTL_CONTINUE);
                if (g_ctl & kStopLoopMode) {
                    g_ctl &= static_cast<uint8_t>(~CTL_BREAK);
                    break;
                }
            }
        }
    }
    release(arr);
    release(var);
}

// ---- switch -------------------------------------------------------------------------------

namespace {

// The label's type, not the switch value's, decides how the two are compared: a string label
// compares texts, a float label doubles, an integer label 32-bit integers. A null switch value
// matches nothing.
bool case_matches(const Cell* s, Val& cv) {
    Cell* c = cv.cell;
    if (!s) return false;
    if (c->type == VT_REGEX || whole_array(cv)) return match_case(s, c, whole_array(cv));
    switch (c->type) {
        case VT_STRING: {
            std::string sa, sb;
            std::string_view a = cell_to_text(s, sa), b = cell_to_text(c, sb);
            // Comparing lengths first holds for the case-blind comparison too, because folding
            // only maps the bytes A to Z one for one.
            if (a.size() != b.size()) return false;
            if (!cell_truth(builtin_cell(V_IGNORECASE))) return a == b;
            for (std::size_t i = 0; i < a.size(); ++i) {
                unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
                if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
                if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
                if (x != y) return false;
            }
            return true;
        }
        case VT_FLOAT:
        case VT_FLOAT_STRING: return cell_to_double(s) == cell_to_double(c);
        case VT_CHAR: {
            if (s->type == VT_CHAR) return s->v.c == c->v.c;
            // Against a value of another type, a character label matches a text of exactly one
            // byte, so the integer 7 matches the character '7' but 77 does not.
            std::string sa;
            std::string_view a = cell_to_text(s, sa);
            return a.size() == 1 && static_cast<unsigned char>(a[0]) == c->v.c;
        }
        case VT_EMPTY:
        case VT_INT:
        case VT_INT_STRING:
            // A switch value beyond 32 bits would read as the nearest limit;
            // it equals no 32-bit label.
            if (s->type != VT_INT && s->type != VT_CHAR && beyond_int32(cell_to_double(s))) return false;
            return cell_to_int(s) == cell_to_int(c);
        default: return false;
    }
}

// Runs a label's statements; a break, return or control code ends the body.
void run_label(const Stmt* s) {
    // While the body ends normally `matching` stays true, so the labels that follow run as well,
    // without their expressions being evaluated.
    if (s->body) run_block(s->body);
    if (g_ctl & kStopLoopMode) g_switch.matching = false;
}

}  // namespace

void ex_switch(const Stmt* s) {
    Temp value;
    {
        Temp t;
        Val v;
        take_node(s->a, &t, v);
        if (trace_maybe()) trace_statement("switch", v.cell);
        // The value is copied before the release, so switch (i++) compares the old i, and
        // statements in the body that change the variable do not affect later labels.
        copy_scalar(&value, v.cell);
        release(v);
    }
    // g_switch will point at this frame's `value`, so the outer state has to be put back before
    // returning; this is also what lets switches nest.
    SwitchState saved = g_switch;
    g_switch = SwitchState{&value, false, false, false};
    if (s->body) run_block(s->body);
    // With labels 1, default, 2 and the value 9, the first pass matches nothing but notes the
    // default. The second skips label 1, starts at the default and falls into label 2. A first
    // pass ended by a break can also come here, but the pending flag stops ex_block and ex_seq
    // before their first statement.
    if (!g_switch.matching && g_switch.default_seen) {
        g_switch.value = nullptr;
        g_switch.run_default = true;
        if (s->body) run_block(s->body);
    }
    g_switch = saved;
    g_ctl &= static_cast<uint8_t>(~CTL_BREAK);
}

void ex_case(const Stmt* s) {
    // In the default pass, or once a label has matched, the label's expression is not evaluated,
    // so its side effects happen at most once per switch.
    if (g_switch.run_default || g_switch.matching) {
        if (g_switch.matching) run_label(s);
        return;
    }
    Temp t;
    Val v;
    take_node(s->a, &t, v);
    g_switch.matching = case_matches(g_switch.value, v);
    release(v);
    if (g_switch.matching) run_label(s);
}

void ex_default(const Stmt* s) {
    g_switch.default_seen = true;
    if (g_switch.run_default) g_switch.matching = true;
    if (g_switch.matching) run_label(s);
}

// ---- leaving early ---------------------------------------------------------------------------

void ex_cycle(const Stmt*) {
    Cell* cc = builtin_cell(V_CYCLE_COUNT);
    if (cc->type != VT_INT) cell_set_int(cc, cell_to_int(cc));
    // Adding as unsigned makes the count wrap at 2147483647 instead of overflowing a signed
    // integer. With a limit of 100, a count going from 99 to 100 gives T_CYCLE and from 100 to 101
    // gives T_NEXT.
    cc->v.i = static_cast<int32_t>(static_cast<uint32_t>(cc->v.i) + 1u);
    int32_t limit = cell_to_int(builtin_cell(V_MAX_CYCLE));
    set_run_code(cc->v.i > limit ? T_NEXT : T_CYCLE);
}

// The code is narrowed to the 8 bits of run_code, so the operator must be a token below 256.
void ex_leave(const Stmt* s) { set_run_code(static_cast<uint8_t>(s->op)); }

void ex_exit(const Stmt* s) {
    if (s->a) {
        Temp t;
        Val v;
        take_node(s->a, &t, v);
        // The status keeps the low 16 bits: -1 becomes 65535. Without an expression the status is
        // not touched here.
        set_exit_status(static_cast<uint16_t>(cell_to_int(v.cell)));
        release(v);
    }
    set_run_code(T_EXIT);
}

namespace {
Temp g_return_scratch;  // `return` outside a function (a damaged form)
}

void ex_return(const Stmt* s) {
    Cell* dest = g_return_dest ? g_return_dest : &g_return_scratch;
    if (s->a) {
        Val v;
        // The return Cell itself serves as the temporary, so a computed result lands there with no
        // copy; just a named Cell needs the steps below.
        take_node(s->a, dest, v);
        if (v.cell != dest) {
            // A variable's value is made independent of it.
            temp_clear(dest);
            if (whole_array(v)) {
                array_copy(dest, v.cell, nullptr);
            } else if (!is_string_type(v.cell->type)) {
                dest->type = v.cell->type;  // dest is empty: a number needs no reference
                dest->v = v.cell->v;
            } else {
                copy_scalar(dest, v.cell);
            }
            // Released after the copy, so that return n++ hands back the old n and then steps the
            // variable.
            release(v);
        }
    } else {
        temp_clear(dest);
    }
    g_ctl |= CTL_RETURN;
}

namespace {
// `return` of a named Cell: the value is made independent of it.
inline void return_named(Cell* c) {
    Cell* dest = g_return_dest ? g_return_dest : &g_return_scratch;
    if (c != dest) {
        temp_clear(dest);
        if (c->depth) {
            array_copy(dest, c, nullptr);
        } else if (!is_string_type(c->type)) {
            dest->type = c->type;
            dest->v = c->v;
        } else {
            copy_scalar(dest, c);
        }
        // This Val has no pending step, so releasing it leaves a named Cell alone and empties one
        // without a name.
        Val v;
        set_temp(v, c);
        release(v);
    }
    g_ctl |= CTL_RETURN;
}
}  // namespace

namespace {
__attribute__((noinline)) void return_local_general(const Stmt* s) {
    vs_room(1);  // the operand's push and take
    const Expr* a = s->a;
    return_named(local_cell(a->k.loc.scope, a->k.loc.slot));
}
}  // namespace

void ex_return_local(const Stmt* s) {
    // The short path needs an open scope 0, a return Cell with nothing to free, and a named
    // number, which needs no reference count and no release. Everything else goes to
    // return_local_general.
    const Expr* a = s->a;
    uint16_t slot = a->k.loc.slot;
    Cell* dest = g_return_dest;
    if (a->k.loc.scope == 0 && slot < g_frame_n && dest) [[likely]] {
        const Cell* c = g_frame_slots[slot];
        // A number into a plain temporary: return_named's steps come down to the copy.
        if (c != dest && (c->type == VT_INT || c->type == VT_FLOAT) && !c->depth && c->owner &&
            !is_string_type(dest->type) && !dest->array && !dest->regex_cache && !dest->depth) [[likely]] {
            // The limit is still tested although nothing is pushed: at a count of 500 this raises
            // the same overflow error as the general path.
            vs_room(1);  // the operand's push and take
            dest->type = c->type;
            dest->v = c->v;
            g_ctl |= CTL_RETURN;
            return;
        }
    }
    return_local_general(s);
}

void ex_return_global(const Stmt* s) {
    Cell* c = s->a->k.cell;
    // An array or expression variable in a pattern is matched against the record.
    if (g_pattern_flag && !g_match_operand && !g_lookup_only && (c->depth || c->type == VT_REGEX))
        return ex_return(s);
    vs_room(1);  // the operand's push and take
    return_named(c);
}

// ---- delete, deletea, local -------------------------------------------------------------------

void ex_delete(const Stmt* s) {
    Temp t;
    Val v;
    {
        // Without this flag, deleting a missing element would first create it.
        LookupFlag lookup(true);
        take_node(s->a, &t, v);
    }
    Cell* el = v.cell;
    if (el == &g_absent || el->depth == 0 || v.subscripts == 0 || !el->owner) {
        release(v);
        report_error(E_DELETE_NO_ELEMENT);
    }
    // The variable is noted before the deletion because `el` may not outlive it. The postfix step
    // is dropped for the same reason.
    Cell* base = v.base;
    v.pending_op = 0;
    // The variable's own value changes when its first element goes.
    if (array_delete(el, v.subscripts)) after_store(base);
}

void ex_deletea(const Stmt* s) {
    Temp t;
    Val v;
    take_node(s->a, &t, v);
    if (v.subscripts) report_error(E_DELETEA_ELEMENT);
    Cell* c = v.cell;
    // g_absent is shared by all failed lookups and must stay empty, so it is never cleared or
    // stored into.
    if (c == &g_absent) return;
    if (c->depth || c->array) array_clear(c);
    if (is_string_type(c->type) && c->v.s) str_unref(c->v.s);
    c->v.d = 0;
    c->v.s = nullptr;
    c->type = VT_EMPTY;
    c->depth = 0;
    if (c->regex_cache) cell_drop_regex(c);
    // The hook runs last so that it sees the variable already emptied. Dropping the postfix step
    // afterwards keeps the release from changing the value again.
    if (c->owner) after_store(c);
    v.pending_op = 0;
    release(v);
}

void ex_local(const Stmt* s) {
    // The scope is opened before the expression is evaluated, so its Cells exist when the
    // expression stores into them. It is left open here for the enclosing block to close.
    scope_open(s->count, s->names);
    evaluate_and_release(s->a);
}

}  // namespace orvik::ev
