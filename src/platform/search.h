// Finding a file by name: as written first, then (for a name without a
// directory part) in each directory of the search path, a list separated by ';'.
#pragma once

#include <string>
#include <string_view>

namespace orvik {

// The path under which `name` can be opened for reading, or "" when none.
std::string find_file(std::string_view name, std::string_view search_path);

// True when the name has a directory part.
bool has_directory(std::string_view name);

}  // namespace orvik
