// decode_escape: the one routine that turns a backslash escape into its character.
// The scanner, the expression parser, literal patterns and replacement texts all call
// it, so every part of the program agrees on what "\x41", "\101" or "\T" means.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvik {

// Decodes the character that starts at text[pos]: the escape sequence when that byte is
// a backslash, otherwise the byte itself. `length` receives the number of bytes used
// (0 only when pos is at or past the end). Escapes: 1 to 3 octal digits; x or X and 1 to
// 3 hex digits (a bare \x is the letter); a b f n r s t v in either case (7 8 12 10 13
// 32 9 11); any other character stands for itself. A backslash that ends the text decodes
// to 0. Callers treat a decoded 0 as the end of the text, as the Utility's own text does.
unsigned char decode_escape(std::string_view text, std::size_t pos, std::size_t& length);

}  // namespace orvik
