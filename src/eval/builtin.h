// The calling convention of built-in function handlers: the executor evaluates
// the arguments into ValueRefs (a variable argument refers to the variable's
// own Cell, so handlers can assign through it), calls the handler, wraps the
// Cell it returns as the call's value, and releases the arguments itself.
// Also the table of the 65 handlers, filled at start-up: the driver's wiring
// installs the libraries' handlers, the executor the few it implements itself.
#pragma once

#include "values/cell.h"

namespace orvik {

struct BuiltinArgs {
    ValueRef* const* refs = nullptr;  // arguments in call order
    int count = 0;
    // Evaluates argument `index` again and returns a new reference that the
    // handler releases (sub/gsub evaluate their replacement once per match).
    // Null when the call has no deferred argument. A deferred argument's own
    // slot in `refs` holds an empty value.
    ValueRef* (*eval_deferred)(void* ctx, int index) = nullptr;
    // For a deferred argument that is a string constant: its text, valid for the
    // call, with the check its evaluation makes; false for any other argument.
    bool (*deferred_text)(void* ctx, int index, std::string_view* text) = nullptr;
    void* ctx = nullptr;
    int id = 0;             // the built-in id 1..65 (handlers shared by several ids)
    uint32_t deferred = 0;  // bit i set: argument i is deferred
    // Bit i set: deferred argument i is a constant, so evaluating it again gives the same
    // value and has no other effect (a handler may evaluate it once).
    uint32_t constant = 0;

    // An empty temporary of the caller that the handler may fill and return
    // as its result in place of a new Cell; null when none is offered.
    Cell* result = nullptr;

    Cell* cell(int i) const { return refs[i]->cell; }
    // The Cell to return the result in: the offered temporary the first time,
    // else a new temporary.
    Cell* result_cell() {
        Cell* c = result;
        if (!c) return cell_new();
        result = nullptr;
        return c;
    }
};

// Returns the result: args.result_cell() (or a new temporary, cell_new) or a
// named Cell (a variable's own, as pd_sym returns). Never null.
using BuiltinHandler = Cell* (*)(BuiltinArgs& args);

// Installs the handler of built-in id 1..65 (other ids are ignored). An id
// without a handler reports an error naming the function when it is called.
void register_builtin(int id, BuiltinHandler handler);
// The handler of an id, or null.
BuiltinHandler builtin_handler(int id);

}  // namespace orvik
