// Finding a file by name: as written first, then (for a name without a
// directory part) in each directory of the search path, a list separated by ';'.
// Also reads a whole file in one pass, whatever kind of file it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// The path under which `name` can be opened for reading, or "" when none.
// The file is not opened: a pipe or FIFO must keep its data for the one read
// that follows.
std::string find_file(std::string_view name, std::string_view search_path);

// The directories of a search path in order, each with its leading and
// trailing blanks removed and ending with '/'; empty entries are left out.
std::vector<std::string> search_directories(std::string_view search_path);

// True when the name has a directory part.
bool has_directory(std::string_view name);

// Reads the file at `path` to its end with one open, so a pipe, a FIFO,
// /dev/stdin or a terminal gives its bytes as a regular file does. False
// (with `bytes` empty) when it cannot be opened, is a directory or a read fails.
bool read_whole_file(const std::string& path, std::string& bytes);

}  // namespace orvik
