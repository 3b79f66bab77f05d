// The compiler's public entry points: start-up, one call per utility source
// (a file or command-line text) in command-line order, and the completion of
// the Utility after the last one. The compiled Utility is g_utility
// (compiler/utility.h); the token codes are in compiler/tokens.h.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "compiler/utility.h"

namespace orvik {

// Once at start-up, after init_variables() and seed_regex_constants():
// compiles the default action "{ print $0; }" (line 0) into
// g_utility.default_action.
void compiler_startup();

// Everything a compilation touches (variables, constant tables, the Utility,
// the compiler and report state) back to the state after start-up, for a host
// that compiles one Utility after another in one process. FILENAME is empty
// and reports name it as the scanning file.
void reset_compile_state();

// Notes the numbers of global variables and nested blocks that exist before
// the first utility source (the link pass renumbers only what comes after).
// Called by the first compile call when the driver has not called it.
void begin_utility();

// While a source is compiled, FILENAME holds the name of the utility file
// being read (as written; an #include changes it and gives it back) and
// g_diag.record_count reports the lines read from it; the previous hook is
// given back afterwards. Utility files are numbered from 1 (includes counted)
// in g_utility.sources and g_diag.source_names.
//
// Compiles one utility source file. `name` is the name as written (it becomes
// FILENAME and the source's full name), `path` where it can be opened (empty:
// the name itself). The file is read whole, once (error 2000 when it cannot
// be), unless `bytes` holds its content read already (it is moved from).
// With is_last the Utility is completed (complete_utility).
void compile_utility_file(const std::string& name, const std::string& path, bool is_last,
                          std::string* bytes = nullptr);

// Compiles Utility text given on the command line. A text of several lines is
// read line by line, its lines numbered from 1; a one-line text has line 0.
void compile_utility_text(std::string_view text, bool is_last);

// After the last source: closes a pending GROUP list, completes the constant
// tables and links calls of user functions (code 13). Runs once; the compile
// calls with is_last run it themselves.
void complete_utility();

// Compiles the text of an `execute` call as one action: `lines` in order (a
// line ends at its first line feed), line markers carrying `line` and `file`.
// Names are looked up in the text's own locals, then through g_local_lookup
// (the locals open at the call; its scopes count from 1, code 11 from 0),
// then as globals. What the text added is linked when the Utility has
// functions. The ActionString is owned by g_utility; the nested blocks the
// text made are those from the count noted before the call. The compiler's
// state is the same afterwards, also when report_error unwinds.
ActionString* compile_execute_text(std::deque<std::string> lines, uint16_t line, uint8_t file,
                                   uint16_t open_scopes = 0);

// The search path for `#include <name>` is the string value of Orvik_Path (set
// by start-up from the environment variable ORVIK, directories separated by ';').

}  // namespace orvik
