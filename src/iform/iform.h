// Internal-form files: the compiled Utility saved byte for byte (-Ww), so a
// later run can load it in place of its source text. The layout itself is in
// iform/layout.h, shared with the reader and the dump tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvik {

// The file image of the compiled Utility (g_utility with the constant tables
// and the user globals' names).
std::vector<uint8_t> internal_form_bytes();

// Writes the image to `path`, creating or truncating it. A file that cannot be
// created is error 2000 "File Not Found: " with the name (status 2); a file
// that cannot be written completely is error 2050.
void write_internal_form(const std::string& path);

// True when the bytes start with the 38-byte internal-form header.
bool is_internal_form_header(const uint8_t* bytes, std::size_t size);

}  // namespace orvik
