// The descriptor calls that output streams make: opening, writing all of a
// block, closing, and the identity of a destination. Kept in one file so the
// rest of the output library never talks to the system directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvik::fdio {

// Opens a file for writing (created when missing; truncated, or appended to
// when `append`). Returns the descriptor, or -1.
int open_for_output(const std::string& path, bool append);

// Writes the whole block, retrying after interruptions and partial writes and
// waiting while a non-blocking descriptor is full. Returns 0, or the errno.
int write_all(int fd, const char* p, std::size_t n);

// Closes a descriptor. Returns 0, or the errno (EINTR counts as closed).
int close_fd(int fd);

// The file a descriptor or a path leads to; false when it cannot be told.
struct Identity {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator<(const Identity& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const Identity& o) const { return dev == o.dev && ino == o.ino; }
};
bool fd_identity(int fd, Identity& id);
bool path_identity(const std::string& path, Identity& id);

bool is_terminal(int fd);

// Writes to a closed pipe must fail with EPIPE instead of killing the
// process. A handler (not SIG_IGN) is installed, so commands that the program
// starts get the default action back when they exec.
void catch_broken_pipe();

// Ends the process as the default action of SIGPIPE does, so the shell shows
// the status of a pipeline stage whose reader went away (128 + 13).
[[noreturn]] void end_by_broken_pipe();

// Descriptors 1 and 2 that are closed at start-up are occupied by a read-only
// descriptor, so a file opened later never takes their number and writes to
// them still fail.
void reserve_standard_descriptors();

}  // namespace orvik::fdio
