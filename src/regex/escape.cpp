// Backslash escapes, decoded in one place for the scanner, the expression parser,
// literal patterns and replacement texts.
#include "regex/escape.h"

namespace orvik {

namespace {
// Turns the character at a position into one byte plus the count of bytes it used, choosing octal,
// hex or letter decoding by the byte after the backslash. The count is nonzero while the position
// lies inside the text, so a loop that advances by it always moves on. The -1 for a non-digit is
// what ends a run of hex digits.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

unsigned char decode_escape(std::string_view text, std::size_t pos, std::size_t& length) {
    if (pos >= text.size()) {
        length = 0;
        return 0;
    }
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c != '\\') {
        length = 1;
        return c;
    }
    if (pos + 1 >= text.size()) {  // a trailing backslash ends the text
        length = 1;
        return 0;
    }
    unsigned char d = static_cast<unsigned char>(text[pos + 1]);
    if (d >= '0' && d <= '7') {
        unsigned value = 0;
        std::size_t i = pos + 1;
        // The bound counts the backslash, so at most three digits are read: "\1012" gives 'A' with
        // length 4 and leaves the '2'.
        while (i < text.size() && i < pos + 4 && text[i] >= '0' && text[i] <= '7') {
            value = value * 8 + static_cast<unsigned>(text[i] - '0');
            ++i;
        }
        length = i - pos;
        return static_cast<unsigned char>(value & 0xFF);
    }
    if (d == 'x' || d == 'X') {
        unsigned value = 0;
        std::size_t i = pos + 2;
        while (i < text.size() && i < pos + 5 && hex_value(static_cast<unsigned char>(text[i])) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(text[i])));
            ++i;
        }
        if (i == pos + 2) {  // no digit: the letter itself
            length = 2;
            return d;
        }
        length = i - pos;
        // Three hex digits can exceed a byte and only the low eight bits stay: "\x141" is 0x141,
        // returned as 0x41.
        return static_cast<unsigned char>(value & 0xFF);
    }
    length = 2;
    // Setting bit 0x20 folds case for the match only; the default returns the unfolded byte, so
    // "\Q" stays 'Q'.
    switch (d | 0x20) {
        case 'a': return 7;
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 's': return 32;
        case 't': return 9;
        case 'v': return 11;
        default: return d;
    }
}

}  // namespace orvik
