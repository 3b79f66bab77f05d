// The input library as the driver uses it: opening inputs by name (setting
// FILENAME and the file variables), the current input, reading records for the
// record loop with their bookkeeping (NR, FNR, RT, $0 and its split), closing.
// Built-in handlers of the reading functions are in input/handlers.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvik {

struct InputStream;

// Creates the standard entries ("stdin", "keyboard") and installs the record
// count hook of the error reports. Called by everything below when needed;
// calling it again does nothing.
void input_init();

// While true (the lead sets it from the first utility source until
// compilation ends) open_input and open_source set FILENAME only, none of the
// file variables.
extern bool g_input_compile_phase;

// Opens an input and makes it the current input: "" and "-" are standard input,
// "stdin" and "keyboard" the standard entries, any other name a file found as
// written or through Orvik_Path (an input already open under that name is
// reused as it stands). Sets FILENAME to the name and the file variables
// FILEDATE.. FILEATTR. A name that cannot be opened, a directory or an
// unreadable file is error 2000 "File Not Found: " with the name.
InputStream* open_input(std::string_view name);

// The current input (null when none is open), and setting it.
extern InputStream* g_current_input;
inline InputStream* current_input() { return g_current_input; }
void set_current_input(InputStream* s);

// Closes the current input (files are closed, the standard entries stay open),
// makes the current input none and empties FILENAME.
void close_current_input();

// The record loop: call update_counters(nullptr) before the first record and
// after the last; get_record() reads the next record of the current input into
// $0 and does the bookkeeping (fields cleared, NR and FNR, $0 classified and
// split, RT, CYCLE_COUNT := 1). In search mode (FILE_SEARCH true) only records
// holding a match of FILE_SEARCH_PAT are delivered, with MSTART and MLENGTH.
// False at the end of the input (or when there is no current input).
bool get_record();
// For a record loop whose main part runs nothing per record: the records that
// follow the current one and end inside the bytes already read are passed
// over, the last of them becoming the record with get_record's bookkeeping.
// Nothing but that last record, the counts and RT is left to observe. False
// (and nothing done) when there are none, or when the input is read in a way
// that is not one separator byte found in the buffer (search mode, RECLEN, a
// separator of more than one byte, the keyboard, echoed standard input).
bool skip_buffered_records();
void update_counters(InputStream* s);

// The record count of the current input; false when there is none (the
// "Record:" line of error reports).
bool current_record_count(uint32_t& count);

// For `close`: closes the input stream of that name. True when one was found
// (a standard entry is found and left open). A stream closed while it is the
// current input reads as exhausted until the current input changes.
bool close_input_named(std::string_view name);

// At the end of the run: closes every file that was opened for input.
void close_all_inputs();

// Utility sources read while compiling: opened through the file finder (error
// 2000 when absent), not put among the inputs, read line by line with Unix_RS.
// Sets FILENAME to the name. Made the current input (set_current_input), a
// source's line count is the "Record:" of error reports; close_source then
// leaves no current input behind.
InputStream* open_source(std::string_view name);
bool read_source_line(InputStream* s, std::string& line);
void close_source(InputStream* s);

}  // namespace orvik
