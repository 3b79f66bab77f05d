// Backslash escapes: up to three octal digits, x with up to three hexadecimal
// digits, the letters a b f n r s t v (either case), and any other character
// standing for itself.
#include "compiler/escape.h"

namespace orvik {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int decode_escape(const char*& cursor) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(cursor);
    if (*p != '\\') return *p;
    ++p;
    if (*p == 0) {
        // A backslash ending the text: the text ends here. The cursor stays
        // on the backslash, the last character consumed.
        return 0;
    }
    int value;
    if (*p >= '0' && *p <= '7') {
        value = 0;
        int n = 0;
        while (n < 3 && *p >= '0' && *p <= '7') {
            value = value * 8 + (*p - '0');
            ++p;
            ++n;
        }
        --p;
        value &= 0xFF;
    } else if ((*p == 'x' || *p == 'X') && hex_value(static_cast<char>(p[1])) >= 0) {
        ++p;
        value = 0;
        int n = 0;
        while (n < 3 && hex_value(static_cast<char>(*p)) >= 0) {
            value = value * 16 + hex_value(static_cast<char>(*p));
            ++p;
            ++n;
        }
        --p;
        value &= 0xFF;
    } else {
        switch (*p | 0x20) {
            case 'a': value = 7; break;
            case 'b': value = 8; break;
            case 'f': value = 12; break;
            case 'n': value = 10; break;
            case 'r': value = 13; break;
            case 's': value = 32; break;
            case 't': value = 9; break;
            case 'v': value = 11; break;
            default: value = *p; break;
        }
    }
    cursor = reinterpret_cast<const char*>(p);
    return value;
}

}  // namespace orvik
