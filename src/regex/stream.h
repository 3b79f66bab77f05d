// The scanning context through which the input subsystem lets the matcher search a stream
// (record search, SPAN_RECORDS, interactive reading). The stream keeps the bytes; the
// matcher asks it to advance and says which bytes it still needs.
#pragma once

#include <cstdint>

#include "regex/regex.h"

namespace orvik {

// One record (line) of a stream, by absolute byte offsets from the start of the stream.
struct StreamRecord {
    uint64_t start = 0;       // first byte of the record
    uint64_t end = 0;         // end of its text = start of its terminator
    uint32_t terminator = 0;  // length of the terminator (the text RS matched); 0 at the end
    uint32_t number = 0;      // record number
};

// Implemented by the input subsystem. Positions are absolute stream offsets; the bytes
// [window_start(), window_end()) are available at window().
class ScanStream {
public:
    virtual ~ScanStream() = default;
    virtual const char* window() const = 0;
    virtual uint64_t window_start() const = 0;
    virtual uint64_t window_end() const = 0;
    // Where the search begins (inside or at the end of the current record).
    virtual uint64_t position() const = 0;
    // The current record; its bytes, terminator included, are in the window. In
    // Interactive mode only start and number are used: the line grows as bytes are read.
    virtual StreamRecord record() const = 0;
    // Records and SpanRecords: makes the next record current (its bytes become available,
    // and bytes from keep_from on stay available). False at the end of input.
    virtual bool next_record(uint64_t keep_from) = 0;
    // SpanRecords: makes an earlier record current again; its bytes are still available
    // because the matcher kept them. Used when an attempt that ran on over record ends
    // failed, and to leave the stream at the record where a match ends.
    virtual void rewind_record(const StreamRecord& record) = 0;
    // Interactive: reads one more byte onto the end of the window, keeping bytes from
    // keep_from on. False when nothing more can be read (end of input, buffer full).
    virtual bool read_char(uint64_t keep_from) = 0;
};

// Searches the stream from its position with request.mode Records, SpanRecords or
// Interactive (String mode searches the current record's bytes only). The result's
// pointers refer to the window as it is on return; stream_start and stream_line_start
// stay valid. A failed search has consumed the input it read.
bool match_dispatch(const MatchRequest& request, ScanStream& stream, MatchResult& result);

}  // namespace orvik
