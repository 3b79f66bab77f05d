// Reserved names of Utility text: built-in functions (ids 1..65), statement
// keywords (100..199), pattern keywords (200..299), built-in variables
// (300..355) and the variable-argument names (400), with the signature of
// every built-in function that the expression compiler checks calls against.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvik {

constexpr int kBuiltinCount = 65;

// Id of a reserved name after the corrections by its letters, or 0 for an
// ordinary name. Built-in functions give 1..65, keywords 100.., pattern
// keywords 200.., built-in variables 300 + their variable index, and `vargc`
// and `vargv` 400.
int reserved_id(std::string_view name);

// The ids of the built-in functions that the compiler and the executor name.
enum BuiltinId : int {
    B_PRINT = 1, B_FPRINT, B_PRINTF, B_FPRINTF, B_PUTC, B_FPUTC, B_GETLINE, B_FGETLINE,
    B_GETC, B_FGETC, B_SRCHRECORD, B_FSRCHRECORD, B_APPEND, B_FINDFILE, B_CLOSE, B_GET_FNR,
    B_LENGTH, B_STRUPR, B_STRLWR, B_MATCH, B_SUB, B_GSUB, B_INDEX, B_SPLIT, B_SUBSTR, B_SREV,
    B_STRIM, B_STRAN, B_CENTER, B_COPIES, B_DELETEC, B_INSERT, B_OVERLAY, B_REMOVE, B_REPLACE,
    B_JUSTIFY, B_SRANGE, B_SPRINTF, B_STIME, B_SDATE, B_JDN, B_CAL, B_ROTATE, B_ATAN2, B_COS,
    B_EXP, B_INT, B_LOG, B_SIN, B_SQRT, B_COSH, B_SINH, B_ACOS, B_ASIN, B_LOG10, B_FRACT, B_PI,
    B_SRAND, B_RAND, B_SYSTEM, B_EXECUTE, B_PD_SYM, B_UD_SYM, B_E_TYPE, B_RESETRE,
};

struct BuiltinSignature {
    const char* name;
    bool special;       // true: only the argument count is tested
    uint8_t counts;     // bit n set: n arguments allowed; 0 with own checks = any count
    uint16_t deferred;  // bit i set: argument i + 1 is compiled as a deferred argument
    bool bare;          // may be called without parentheses
    uint16_t result;    // operand kind of the call's value
};

// Signature of built-in id 1..65; null outside that range.
const BuiltinSignature* builtin_signature(int id);
// Name of built-in id 1..65 ("" outside that range).
const char* builtin_name(int id);

}  // namespace orvik
