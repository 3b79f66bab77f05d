// Error reporting and memory routines: every error and warning of the program
// goes through report_error, which writes the message and the context lines to
// standard error and then returns (warnings), unwinds to a running `execute`
// call, or ends the program. Every library links this one; it calls none of them
// and reaches the rest of the program only through the hooks in DiagState.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/error_table.h"

namespace orvik {

// A row of the message table; the rows and the ErrorCode names both come
// from ORVIK_ERROR_TABLE.
struct ErrorEntry {
    unsigned number;
    int status;           // exit status; 0 = warning
    const char* message;  // "…: " takes a subject behind it, "%s" takes it in place
};
extern const ErrorEntry kErrorTable[];
extern const std::size_t kErrorTableSize;

// The table entry of a number, or null when the number is not in the table.
const ErrorEntry* find_error(unsigned number);

// The context that the report lines read. Other subsystems keep it current;
// report_error only reads it.
struct DiagState {
    // Names of the utility sources in the order they were opened; slot 0 is
    // command-line text ("Command_Line").
    std::vector<std::string> source_names{"Command_Line"};
    unsigned current_source = 0;  // index into source_names
    uint16_t current_line = 0;    // 0 = no "Action File Line"

    bool in_execute = false;        // an `execute` call is running
    bool execute_returns = false;   // ... and asked errors to return to it

    // Hooks filled by higher layers; any may be null.
    // FILENAME when it holds a non-empty string; false otherwise.
    bool (*scanning_file)(std::string& name) = nullptr;
    // Record count of the current input stream; false when there is none.
    bool (*record_count)(uint32_t& count) = nullptr;
    // Flushes buffered output before anything goes to standard error.
    void (*flush_output)() = nullptr;
    // Called once before a fatal error ends the program (flush and close).
    void (*before_exit)() = nullptr;
};
extern DiagState g_diag;

// Thrown by report_error inside an `execute` call that asked for errors to
// return to it; the call catches it and restores its saved state.
struct ExecuteReturn {
    int status;
};

// Reports error `number` from the table with an optional subject (appended to a
// message ending in ": ", substituted for "%s"). Returns only for a warning.
void report_error(unsigned number, std::string_view subject = {});

// Reports an error with an explicit message and status (for messages that are
// built by the caller, such as the regular-expression parse errors).
void report_error_text(unsigned number, std::string_view message, int status);

// Writes the context lines of a report (also used by the statement trace).
void print_context();

// Writes text to standard error at once, after flushing buffered output.
void write_stderr(std::string_view text);

// Memory routines: zero-filled blocks that are never null. Exhaustion is
// error 6000 (allocation) or 6010 (resizing). Free with xfree.
void* xalloc(std::size_t count, std::size_t size);
void* xrealloc(void* block, std::size_t size);
void xfree(void* block);
// Installs a new-handler so that exhausted memory in any container is error 6000.
void install_memory_handler();

// Ends the program with `status` (flushing through before_exit first).
[[noreturn]] void exit_program(int status);

}  // namespace orvik
