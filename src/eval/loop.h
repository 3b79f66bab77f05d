// The steps of the three-part `for`, shared by the general statement and the
// forms whose condition is a comparison tested in line. Internal to src/eval.
#pragma once

#include "compiler/tokens.h"
#include "eval/eval.h"
#include "eval/fns.h"
#include "eval/scopes.h"
#include "values/reference.h"

namespace orvik::ev {

// The condition evaluated as a value (traced as "for"), and an expression
// evaluated for its effects only (stmt.cpp).
bool for_condition(const Expr* e, Cell* t);
void evaluate_for_effect(const Expr* e);

// `direct` tests the condition when the statement has a direct test and no
// trace wants the value; it must decide as s->test would.
template <class Direct>
inline __attribute__((always_inline)) void for3_loop(const Stmt* s, Direct direct) {
    constexpr uint8_t kStop = CTL_BREAK | CTL_RETURN | CTL_RUN;
    if (s->a) evaluate_for_effect(s->a);
    // The tree does not change while it runs: its parts are read once.
    const Expr* const cond = s->b;
    const bool has_test = s->test != nullptr;
    const Stmt* const body = s->body;
    // A step that adds or takes one from a plain variable (`i++`, `--i`) is
    // done in line while the variable holds an integer.
    const Expr* const step = s->c;
    const Expr* step_var = nullptr;
    if (step && !g_reference_path && (step->kind == XK::POSTINC || step->kind == XK::PREINC) && step->a &&
        (step->a->kind == XK::GLOBAL || step->a->kind == XK::LOCAL))
        step_var = step->a;
    Cell* const step_global = step_var && step_var->kind == XK::GLOBAL ? step_var->k.cell : nullptr;
    const uint32_t step_add = step_var && step->op == T_INCR ? 1u : ~0u;
    const bool step_hook = step_var && step->kind == XK::PREINC;
    Temp t;
    for (;;) {
        if (cond) {
            const bool go = has_test && !trace_maybe() ? direct(cond) : for_condition(cond, &t);
            if (!go) break;
        }
        if (body) exec(body);
        g_ctl &= static_cast<uint8_t>(~CTL_CONTINUE);
        if (g_ctl & kStop) {
            g_ctl &= static_cast<uint8_t>(~CTL_BREAK);
            break;
        }
        if (step_var) {
            Cell* c = step_global ? step_global : local_cell(step_var->k.loc.scope, step_var->k.loc.slot);
            if (c->type == VT_INT && !c->depth && c->owner) {
                vs_room(1);  // the variable's push and take
                c->v.i = static_cast<int32_t>(static_cast<uint32_t>(c->v.i) + step_add);
                if (step_hook) after_store(c);
                continue;
            }
        }
        if (step) {
            Val v;
            take_node(step, &t, v);
            release(v);
        }
    }
}

}  // namespace orvik::ev
