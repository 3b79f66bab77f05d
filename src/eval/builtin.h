// The calling convention of built-in function handlers: the executor evaluates
// the arguments into ValueRefs (a variable argument refers to the variable's
// own Cell, so handlers can assign through it), calls the handler, wraps the
// Cell it returns as the call's value, and releases the arguments itself.
#pragma once

#include "values/cell.h"

namespace orvik {

struct BuiltinArgs {
    ValueRef* const* refs = nullptr;  // arguments in call order
    int count = 0;
    // Evaluates argument `index` again and returns a new reference that the
    // handler releases (sub/gsub evaluate their replacement once per match).
    // Null when the call has no deferred argument.
    ValueRef* (*eval_deferred)(void* ctx, int index) = nullptr;
    void* ctx = nullptr;

    Cell* cell(int i) const { return refs[i]->cell; }
};

// Returns the result: a new temporary Cell (cell_new) or a named Cell (a
// variable's own, as pd_sym returns). Never null.
using BuiltinHandler = Cell* (*)(BuiltinArgs& args);

}  // namespace orvik
