// Directory search for `findfile`: the entries of one directory whose names
// match a shell wild card, described in the DOS forms the Utility sees (size,
// packed date and time words, attribute bits), and the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

struct DirEntry {
    std::string name;
    uint32_t size = 0;  // bytes, saturated at 2^32 - 1
    uint16_t date = 0;  // packed date word of the last write (local time)
    uint16_t time = 0;  // packed time word of the last write
    uint8_t attributes = 0;
};

// True when `name` matches the wild card: shell rules (`*`, `?`, `[...]`,
// backslash escapes), except that `*.*` matches every name, with or without
// a dot.
bool wildcard_match(std::string_view pattern, std::string_view name);

// Searches `directory` ("" is the current one) for names matching `pattern`,
// in byte order of the names. As a DOS search with an attribute mask does, a
// directory is a candidate only when `mask` has the directory bit and a
// hidden name (a leading '.') only when it has the hidden bit; "." and ".."
// never are. Each candidate is offered to `accept`; the search stops once
// `limit` entries were accepted. A directory that cannot be read gives none.
std::vector<DirEntry> search_directory(std::string_view directory, std::string_view pattern,
                                       uint8_t mask,
                                       const std::function<bool(const DirEntry&)>& accept,
                                       std::size_t limit);

// The current working directory without a trailing '/' ("/" for the root),
// or "" when it cannot be obtained.
std::string current_directory();

}  // namespace orvik
