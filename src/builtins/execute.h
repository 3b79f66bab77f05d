// The `execute` built-in: Utility text built at run time (a string, or an
// array whose elements are its lines) is compiled as one action and run, or
// evaluated, inside the running action; what it compiled is removed again.
#pragma once

#include "eval/builtin.h"

namespace orvik {

// Compiles and runs the text of `text` (a whole array: one line per element,
// in array order). With `evaluate` the text is an expression list and its
// value is the result; otherwise the result is the integer 1. With
// `return_on_error` an error in the text ends only the text and the result is
// empty. A call while another runs is error 4120, which ends the running call.
Cell* execute_text(const ValueRef* text, bool evaluate, bool return_on_error);

// execute(text [, evaluate [, return on error]]).
Cell* bi_execute(BuiltinArgs& args);

}  // namespace orvik
