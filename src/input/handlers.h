// Built-in handlers of the reading functions, in the calling convention of
// eval/builtin.h (arguments in call order; a variable argument is its own Cell).
#pragma once

#include "eval/builtin.h"

namespace orvik {

// getline([var]): the next record of the current input (standard input when
// there is none) into $0 or var; updates NR, FNR and RT. Result: separator
// length + record length + 1, 0 at the end of the input, -1 when reading failed.
Cell* bi_getline(BuiltinArgs& a);
// fgetline(file [, var]): the same from the named input, opened on first use
// (error 2000 when it cannot be); NR, FNR and RT are left alone.
Cell* bi_fgetline(BuiltinArgs& a);
// getc(): the next character of the current input (or standard input) as a
// character, separators included; character 0 at the end of the input.
Cell* bi_getc(BuiltinArgs& a);
// fgetc(file): the same from the named input.
Cell* bi_fgetc(BuiltinArgs& a);
// srchrecord(pattern [, separator [, var]]): reads on to the record holding a
// match of pattern (separator: for this search only, "" being paragraph mode)
// and delivers it to $0 or var; updates NR and FNR. Result as getline's.
Cell* bi_srchrecord(BuiltinArgs& a);
// fsrchrecord(file, pattern [, separator [, var]]): the same from the named input.
Cell* bi_fsrchrecord(BuiltinArgs& a);
// get_FNR([name]): the record count of the current input or of the named open
// input; 0 when there is none.
Cell* bi_get_FNR(BuiltinArgs& a);

}  // namespace orvik
