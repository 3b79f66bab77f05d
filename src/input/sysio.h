// The system calls of the input library: opening and reading descriptors and
// reading single keys from the controlling terminal. Kept in one file so the
// rest of the library never talks to the system directly.
#pragma once

#include <cstddef>
#include <string>

namespace orvik::sysio {

// Opens a file for reading. Returns the descriptor, or -1; `directory` tells
// whether the name is a directory (which is then not opened).
int open_read(const std::string& path, bool* directory);

// Reads up to n bytes, retrying after interruptions. Returns the count, 0 at
// the end of the input, -1 on an error.
long read_some(int fd, char* p, std::size_t n);

void close_fd(int fd);

// The controlling terminal opened for reading, or -1 when there is none.
int open_terminal();

// One key from a terminal without waiting for a line end, echoed or not.
// Returns the byte, or -1 when nothing can be read.
int read_key(int fd, bool echo);

}  // namespace orvik::sysio
