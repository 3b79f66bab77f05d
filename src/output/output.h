// Output streams by name (the four permanent devices and the files the
// Utility writes), their buffering and the moments they are flushed, the
// printf formatting engine, and the handlers of the print family.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "eval/builtin.h"
#include "values/cell.h"

namespace orvik {

// Every stream writes through its own buffer, which starts small and grows to
// kOutputBufferSize as the stream writes; a block larger than the buffer goes
// to the descriptor directly. The streams in use share kOutputBufferBudget:
// each may grow to its share of it, never below kFirstBufferSize, so one or a
// few streams write in large blocks while a thousand open files cost about
// 4 KB each.
constexpr std::size_t kOutputBufferSize = 64 * 1024;
constexpr std::size_t kFirstBufferSize = 4 * 1024;
constexpr std::size_t kOutputBufferBudget = 256 * 1024;
// The most a buffer may grow to while `streams` streams are in use.
constexpr std::size_t output_buffer_limit(std::size_t streams) {
    std::size_t share = streams ? kOutputBufferBudget / streams : kOutputBufferSize;
    return share < kFirstBufferSize ? kFirstBufferSize : share > kOutputBufferSize ? kOutputBufferSize : share;
}

struct OutputDest;

// One entry of output_list. "stdaux", "stdprn", "stdout" and "stderr" are
// permanent; files follow in the order they were opened.
struct OutputStream {
    std::string name;        // as the Utility wrote it; compared byte for byte
    int fd = -1;
    bool permanent = false;  // one of the four devices: never closed
    bool bound = false;      // the descriptor is known (devices bind on first use)
    bool owns_fd = false;    // opened here, so closed here
    bool immediate = false;  // a terminal or standard error: flushed after every operation
    bool to_stderr = false;  // writes where the error reports go
    bool pipe_closed = false;  // writes standard output's pipe, whose reader has gone
    OutputDest* dest = nullptr;  // shared by the streams that write the same file
    char* buf = nullptr;
    std::size_t cap = 0;     // size of buf
    std::size_t len = 0;     // bytes waiting in buf
    OutputStream* next = nullptr;
};

enum class OutputMode { Write, Append };  // "wt" and "at"

// ---- set-up and the moments of flushing -------------------------------------
// Call once at start-up, before anything is opened: installs the flush hooks of
// the error reporter (g_diag.flush_output, g_diag.before_exit), turns a broken
// pipe into a write error, keeps closed standard descriptors from being reused,
// and registers finish_output to run at a normal exit.
void output_init();

// Writes every waiting buffer (before `system` runs a command, before input
// is read from the keyboard or standard input, before standard error).
void flush_all_output();
// Before input opens a file by name: writes the buffer of every output stream
// that writes that file (by name or by the file it leads to).
void flush_output_for_file(std::string_view name);
// Before input reads a block from an open descriptor: the same for the file
// that descriptor reads.
void flush_output_for_fd(int fd);
// At the end of the run: writes every buffer and closes every file behind
// "stderr" (and the files of stdprn and stdaux). A lost write is error 2050.
// Safe to call more than once.
//
// A closed pipe on standard output (EPIPE: the reader of `orvik ... | head -1`
// went away) is how a pipeline ends, not a lost write: the streams writing that
// pipe drop their bytes, and the next write to one of them, or the end of the
// run, flushes and closes every other stream and ends the process as SIGPIPE
// would (status 141 in the shell). A fatal error keeps its own report and
// status. Any other pipe or FIFO whose reader has gone is error 2050.
void finish_output();

// ---- streams ----------------------------------------------------------------
OutputStream* output_list();  // the head ("stdaux")
OutputStream* stdout_stream();
// The stream of that name, or null; opens nothing.
OutputStream* find_output(std::string_view name);
// The stream of that name, opened with `mode` when it is not yet in the list.
// A file that cannot be opened is error 2000.
OutputStream* select_output(std::string_view name, OutputMode mode);
// Closes the named output stream: -1 when there is none, 1 when it was closed
// (a permanent device is only flushed). A failing close is error 4100.
int close_output(std::string_view name);

void output_write_slow(OutputStream* s, const char* p, std::size_t n);
// Appends bytes to a stream; the common case is one copy into its buffer.
inline void output_write(OutputStream* s, const char* p, std::size_t n) {
    if (n == 0) return;
    if (s->len != 0 && n <= s->cap - s->len) {
        std::memcpy(s->buf + s->len, p, n);
        s->len += n;
        return;
    }
    output_write_slow(s, p, n);
}
inline void output_write(OutputStream* s, std::string_view t) { output_write(s, t.data(), t.size()); }
// Writes the buffer now; a failed write is error 2050 with the stream's name.
void output_flush(OutputStream* s);
// Ends one print, printf or putc: a terminal or standard error gets it now.
inline void output_end(OutputStream* s) {
    if (s->immediate && s->len != 0) output_flush(s);
}

// ECHO_INPUT's copy of standard input: written to "stdout", in order with print.
void echo_output(std::string_view bytes);

// ---- hooks filled by the input side -----------------------------------------
// The text of $0 (rebuilt when fields changed); print without values writes it.
extern std::string_view (*g_record_text)();
// Closes the input stream of that name; false when none is open. `close`
// asks it for a name that no output stream has.
extern bool (*g_close_input)(std::string_view name);

// ---- formatting -------------------------------------------------------------
// Formats `args` under `format` as printf does and appends the text to `out`.
// Errors 4160, 4170, 4180 and 4190; 6000 for a width or precision that no
// memory can hold (widths and precisions have no other limit).
void format_printf(const Cell* format, const Cell* const* args, int count, std::string& out);

// ---- built-in handlers ------------------------------------------------------
// print(values...), fprint(name, values...): result the characters written,
// not counting ORS.
Cell* bi_print(BuiltinArgs& a);
Cell* bi_fprint(BuiltinArgs& a);
// putc(char), fputc(char, name): result the character.
Cell* bi_putc(BuiltinArgs& a);
Cell* bi_fputc(BuiltinArgs& a);
// append(name): opens the name for appending when it is not open; result 1.
Cell* bi_append(BuiltinArgs& a);
// close(name): 1 when a stream was closed (or is a device), else warning 10
// and 0.
Cell* bi_close(BuiltinArgs& a);
// printf(format, values...), fprintf(name, format, values...): result the
// characters written; sprintf(format, values...): the text.
Cell* bi_printf(BuiltinArgs& a);
Cell* bi_fprintf(BuiltinArgs& a);
Cell* bi_sprintf(BuiltinArgs& a);

}  // namespace orvik
