// The variable table: every global variable of the Utility, the 56 built-in
// ones first, reached by a 0-based index that the compiler writes into the
// internal form. Local names are resolved through a hook that the executor
// fills (the scopes of the running call); the compiler asks it too when it
// compiles the text of an `execute` call.
#pragma once

#include <cstdint>
#include <string_view>

#include "values/cell.h"

namespace orvik {

constexpr int kBuiltinVars = 56;
constexpr int kMaxVars = 500;

// 0-based indexes of the built-in variables, in table order.
enum BuiltinVar : int {
    V_RLENGTH, V_CLENGTH, V_MLENGTH, V_RSTART, V_CSTART, V_MSTART, V_FALSE, V_FILENAME,
    V_FNR, V_FS, V_LONGEST_EXP, V_NF, V_NR, V_OFMT, V_OFS, V_ORS, V_RETAIN_FS, V_RS,
    V_TRANS_FROM, V_TRANS_TO, V_TRUE, V_DEGREES, V_ARG_CHK, V_ARGC, V_ARGI, V_ARGV,
    V_TRACE, V_NG, V_CYCLE_COUNT, V_MAX_CYCLE, V_ENVIRON, V_ECHO_INPUT, V_ORVIK_PATH,
    V_GREGORIAN, V_FILE_SORT, V_SUBSEP, V_MATCH_INDEX, V_FILE_SEARCH, V_FILE_SEARCH_PAT,
    V_SPAN_RECORDS, V_FILEDATE, V_FILETIME, V_FILESIZE, V_FILEPATH, V_FILEATTR,
    V_FILECDATE, V_FILECTIME, V_FILEADATE, V_FILEATIME, V_CONVFMT, V_RT, V_RECLEN,
    V_FIELDWIDTHS, V_FIELDFILL, V_IGNORECASE, V_DELAY_INPUT_PARSE,
};

// Set while Utility text is compiled: lookups by name then skip the built-in
// names (the scanner recognises those itself).
extern bool g_compile_time;

// Creates the table with the built-in variables and their initial values, and
// the two permanent separator Cells. Safe to call more than once.
void init_variables();

// 1-based number of a global name, or 0.
int global_lookup(std::string_view name);

// Local names: scope (1 and up) and slot of a name in the open local scopes,
// innermost first. The hook returns false when the name is not a local.
struct LocalHit {
    uint16_t scope = 0;
    uint16_t slot = 0;
    Cell* cell = nullptr;  // at run time, the local's Cell
};
extern bool (*g_local_lookup)(std::string_view name, LocalHit* hit);
// Locals first, then globals: returns the 1-based global number, or 0 with
// `hit` filled for a local (scope != 0), or 0 with scope 0 when not found.
int var_lookup(std::string_view name, LocalHit* hit);

// Appends a name; error 5850 at the 501st. Returns the new count.
int var_add(std::string_view name);
int var_count();
// Drops the names from `count` on (an `execute` text's own names).
void var_truncate(int count);
const StrRep* var_name(int index);
// The Cell of a variable (0-based), created on first use.
Cell* var_cell(int index);
// The built-in variables' Cells lie in one permanent block once the table is
// made: the hot paths that read or set them skip var_cell's table lookup.
extern Cell* g_builtin_cells;
inline Cell* builtin_cell(BuiltinVar v) {
    Cell* b = g_builtin_cells;
    return b ? b + v : var_cell(v);
}

// Permanent separator Cells (regular-expression constants 1 and 2).
Cell* unix_rs_cell();
Cell* dos_rs_cell();

// e_type: 0 empty, 1 regular-expression constant, 2 string, 3 character,
// 4 integer, 5 float.
int e_type_of(const Cell* c);
// pd_sym / ud_sym by number: the variable's Cell and its name, or null.
Cell* pd_sym_number(int n, const StrRep** name);
Cell* ud_sym_number(int n, const StrRep** name);
// pd_sym / ud_sym by name (ud_sym skips the built-in names); null when the
// name is found nowhere. A local found by the hook gives its Cell.
Cell* pd_sym_name(std::string_view name);
Cell* ud_sym_name(std::string_view name);

}  // namespace orvik
