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

inline bool filename_hook(std::string& name) {
    Cell* c = builtin_cell(V_FILENAME);
    if (!is_string_type(c->type)) return false;
    name = std::string(c->text());
    return true;
}

// Back to the state after start-up; errors raised by report_error then throw
// ExecuteReturn (as inside an `execute` call that returns on error) in place of
// ending the process.
inline void fresh_state() {
    init_variables();
    seed_regex_constants();
    var_truncate(kBuiltinVars);
    g_string_constants.truncate(0);
    g_regex_constants.truncate(kFirstUtilityRegex);
    g_regex_compiled.resize(kFirstUtilityRegex);
    g_utility = Utility();
    cc::g = cc::State();
    g_diag = DiagState();
    g_diag.scanning_file = filename_hook;
    cell_set_str(builtin_cell(V_FILENAME), str_empty());
    cell_set_int(builtin_cell(V_ORVIK_PATH), 0);
    compiler_startup();
    g_diag.in_execute = true;
    g_diag.execute_returns = true;
}

}  // namespace orvik::fuzzing
