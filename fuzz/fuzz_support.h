// Shared set-up of the fuzz targets: the start-up tables the libraries expect,
// and a reset of everything the compiler touches so each input starts clean.
// Mirrors the run sequence's start-up without the command line or the banner.
#pragma once

#include "compiler/compiler.h"
#include "compiler/state.h"
#include "driver/diag.h"
#include "values/cell.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik::fuzzing {

// Back to the state after start-up; errors raised by report_error then throw
// ExecuteReturn (as inside an `execute` call that returns on error) in place of
// ending the process.
inline void fresh_state() {
    reset_compile_state();
    g_diag.in_execute = true;
    g_diag.execute_returns = true;
}

}  // namespace orvik::fuzzing
