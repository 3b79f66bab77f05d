// Input streams: one record per open input (files, standard input, the
// keyboard) with its sliding read buffer, and the operations that turn the
// bytes into records and characters. A record of any length is delivered
// whole: the buffer grows, and a separator match that reaches the end of the
// bytes read so far is only accepted once more bytes (or the end) are seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "input/separator.h"
#include "platform/fileinfo.h"
#include "values/cell.h"

namespace orvik {

struct InputStream {
    enum class Kind : uint8_t { File, Stdin, Keyboard };

    std::string name;  // as the Utility wrote it: the value of FILENAME
    FileInfo info;     // file-name part, directory, size, date, time, attributes
    Kind kind = Kind::File;
    int fd = -1;
    bool owns_fd = false;
    bool closed = false;     // closed by name while still the current input
    bool terminal = false;   // the keyboard reads the controlling terminal

    uint64_t records = 0;    // records read so far (this stream's FNR)
    uint64_t counted = 0;    // of them, those already added to NR

    // The buffer: bytes [0, end) are valid; buf[0] is stream offset `base`.
    std::unique_ptr<char[]> buf;
    std::size_t cap = 0;
    uint64_t base = 0;
    std::size_t pos = 0;        // where the next character or record copy is taken
    std::size_t end = 0;
    std::size_t rec_start = 0;  // the current record
    std::size_t rec_end = 0;    // = start of the separator that ended it
    std::size_t sep_len = 0;    // 0 at the end of input and for fixed-length records
    std::size_t keep = SIZE_MAX;  // earliest byte a stream search still needs
    bool filled = false;     // read into at least once
    bool at_end = false;     // the input is exhausted
    bool source_done = false;  // the descriptor reported its end (or an error)

    Cell* separator = nullptr;  // RS, or Unix_RS for Utility sources
    Separator sep;              // the matcher made from it
    uint64_t fixed_length = 0;  // records of this many bytes when non-zero
    uint64_t echoed = 0;        // stream offset up to which ECHO_INPUT has written

    const char* data() const { return buf.get(); }
};

// Reads more bytes behind the end, first sliding out what no one needs any
// more and growing the buffer when it is (nearly) full. Returns the count read.
std::size_t fill_buffer(InputStream& s);
// Makes the next record current. False at the end of input.
bool next_record(InputStream& s);
// The next byte (separators included), or -1 at the end of input.
int next_char(InputStream& s);
// The rest of the current record, or the next record when the current one has
// been taken; valid until the stream is read again. False at the end of input.
bool read_record(InputStream& s, std::string_view& out);
// The separator text that ended the current record.
std::string_view separator_text(const InputStream& s);

// Test knob: the first buffer of every stream opened from now on (default
// 256 KiB). Tiny buffers make every record cross buffer boundaries.
void set_input_buffer_size(std::size_t bytes);
std::size_t input_buffer_size();

// ECHO_INPUT: bytes taken from standard input are also written to standard
// output (through g_echo_output); the keyboard then echoes its keys.
extern bool g_echo_input;
// The fixed record length last given to RECLEN (0: records end with RS).
extern uint64_t g_record_length;

// Hooks filled by the lead (pointing at the output library); null is allowed.
// Before standard input or the keyboard is read: every buffer is written.
extern void (*g_flush_all_output)();
// Before a file is opened or read by name: the buffers that write that file.
extern void (*g_flush_output_for_file)(std::string_view name);
// Before a block is read from a descriptor: the buffers that write its file.
extern void (*g_flush_output_for_fd)(int fd);
// ECHO_INPUT's copy of standard input (to standard output, in order with print).
extern void (*g_echo_output)(std::string_view bytes);

}  // namespace orvik
