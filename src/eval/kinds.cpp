// The table of node kinds built from the lists in kinds.h, and set_kind, the
// one place a node's routine is stored, so its kind always names it.
#include <cassert>

#include "eval/fns.h"
#include "eval/nodes.h"

namespace orvik::ev {

#define ORVIK_EXPR_ROW(K, name, routine, general) {name, routine, general},
#define ORVIK_STMT_ROW(K, name, routine, general) {name, routine, general},
const ExprKindInfo kExprKindTable[kExprKinds] = {ORVIK_EXPR_KINDS(ORVIK_EXPR_ROW)};
const StmtKindInfo kStmtKindTable[kStmtKinds] = {ORVIK_STMT_KINDS(ORVIK_STMT_ROW)};
#undef ORVIK_EXPR_ROW
#undef ORVIK_STMT_ROW

void set_kind(Expr* e, XK k) {
    assert(kind_info(k).routine);
    e->kind = k;
    e->fn = kind_info(k).routine;
}

void set_kind(Stmt* s, SK k) {
    assert(kind_info(k).routine);
    s->kind = k;
    s->fn = kind_info(k).routine;
}

void set_kind(Expr* e, XK k, EvalFn fn) {
    assert(fn && (!kind_info(k).routine || kind_info(k).routine == fn));
    e->kind = k;
    e->fn = fn;
}

void set_kind(Stmt* s, SK k, ExecFn fn) {
    assert(fn && (!kind_info(k).routine || kind_info(k).routine == fn));
    s->kind = k;
    s->fn = fn;
}

}  // namespace orvik::ev
