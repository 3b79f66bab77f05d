// Text values: length-counted, may hold NUL bytes. A StrRep is either static
// (constants, names, built-in defaults: shared, never freed) or owned; an owned
// text is immutable once made and shared by reference count, so copying a
// value never copies its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orvik {

struct StrRep {
    std::size_t len;
    uint32_t refs;      // owners of an owned text; unused for static text
    uint8_t is_static;  // 1: shared and never freed; 0: owned
    char data[1];       // len bytes, then a NUL (for C calls only)

    std::string_view view() const { return {data, len}; }
};

// A new owned text (one reference).
StrRep* str_new(const char* p, std::size_t n);
inline StrRep* str_new(std::string_view s) { return str_new(s.data(), s.size()); }
// An owned text of n bytes whose contents the caller fills in.
StrRep* str_alloc(std::size_t n);
// A new static text: never freed.
StrRep* str_static(std::string_view s);
// The shared empty static text.
StrRep* str_empty();
// An owned copy of a value's text (xstrdup): a new reference for owned text,
// the same pointer for static text.
inline StrRep* str_ref(StrRep* s) {
    if (!s->is_static) ++s->refs;
    return s;
}
// Drops one reference; frees owned text at the last one. Static text stays.
inline void str_unref(StrRep* s) {
    if (s && !s->is_static && --s->refs == 0) ::operator delete(s);
}
// A fresh owned text with the same bytes.
StrRep* xstrdup(std::string_view s);

// memmove for the short texts values mostly are, without a library call:
// every byte is loaded before any is stored, so the ranges may overlap.
// Always inlined, for the tightest loops; move_bytes leaves the choice to the
// compiler.
inline __attribute__((always_inline)) void move_bytes_inline(char* d, const char* s, std::size_t n) {
    if (n > 16) {
        std::memmove(d, s, n);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n) {
        const char a = s[0], b = s[n / 2], c = s[n - 1];
        d[0] = a;
        d[n / 2] = b;
        d[n - 1] = c;
    }
}

inline void move_bytes(char* d, const char* s, std::size_t n) { move_bytes_inline(d, s, n); }

}  // namespace orvik
