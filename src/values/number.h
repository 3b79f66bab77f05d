// The number recognizer shared by the scanner, the input side and the command
// line: which numeric form a text starts with, and reading it as a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvik {

// Kinds: 0 not numeric, 1 decimal fraction, 2 with exponent, 8 octal,
// 10 decimal integer, 16 hexadecimal. The longest numeric prefix decides
// (leading and trailing blanks count as part of it); `matched` receives its
// length.
int number_kind(std::string_view text, std::size_t* matched = nullptr);

// Reads the recognised prefix of a text of kind 8, 10 or 16 as a signed
// 32-bit integer, saturating at the limits. `overflow` is set when it did.
int32_t read_integer(std::string_view text, int kind, bool* overflow = nullptr);
// True when the integer form of that kind lies within signed 32 bits. A text
// whose integer does not is taken as a float-looking text, so it keeps its
// value as a double.
bool integer_fits(std::string_view text, int kind);
// The same prefix read as an unsigned 32-bit integer (wrapping the bits).
uint32_t read_unsigned(std::string_view text, int kind);
// Reads the recognised prefix of a text of kind 1 or 2 (or any numeric kind)
// as a double; D and d count as exponent letters. Integer forms of any
// length give their whole value (exact up to 2^53).
double read_double(std::string_view text);

// Result of reading text as a number by its kind: kind 0 gives the integer 0,
// and an integer form beyond signed 32 bits gives its value as a double.
struct Number {
    bool is_float;
    int32_t i;
    double d;
};
Number read_number(std::string_view text);

// The plain decimal forms read in one pass: blanks, a sign, digits with at
// most one point among them, and no exponent letter, base prefix or octal
// leading zero after. Such a text has exactly one reading, so its value is
// what the readers above give. kind is 10 (no point) or 1, and d holds the
// value when it is exact in a double; for kind 10 `fits` says that i holds it
// too. kind 0: the text needs the full scanner.
struct PlainNumber {
    int kind = 0;
    bool fits = false;
    int32_t i = 0;
    double d = 0.0;
};
PlainNumber read_plain(std::string_view text);

// True when the integer part of d lies outside signed 32 bits (never for NaN):
// such a value is written with its whole integer, not a 32-bit one.
bool beyond_int32(double d);
// The digits of the integer part of |d| in base 8, 10 or 16, exact for every
// finite double however large (1e30 gives all 31 digits of its binary value).
std::string whole_digits(double d, unsigned base, bool upper = false);

// The digits printf writes for the integer part of d under the conversion
// letter conv (d i o u x X), and whether a minus sign goes before them. An
// unsigned conversion of a negative value gives its 64-bit two's complement
// while it has one, else the sign and the magnitude.
std::string integer_conversion_digits(double d, char conv, bool* negative);

// The low 32 bits of the integer part of d, for the bitwise operators: a
// double within 64 bits keeps its bits (3232235777 >> 24 is 192, the text
// 0x80000000 has its top bit set); beyond, and NaN, as double_to_int.
int32_t double_low_bits(double d);

// A double converted to a 32-bit integer: truncated toward zero, out-of-range
// values go to the nearest limit and NaN gives 0.
int32_t double_to_int(double d);

}  // namespace orvik
