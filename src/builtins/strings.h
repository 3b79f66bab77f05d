// The string built-ins (length, strupr, strlwr, substr, srev, strim, stran,
// center, copies, deletec, insert, overlay, remove, replace, srange,
// justify): plain
// functions on length-counted texts that do the work, and the handlers that
// convert arguments, apply defaults and build the result Cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "eval/builtin.h"

namespace orvik {

// ---- links to other subsystems ---------------------------------------------
// Filled in by the subsystems that own these things; null until they do.

// The Cell of the current record ($0), for `length` without arguments.
// Null hook: there is no record, and the length is 0.
extern Cell* (*g_record_cell)();
// Finds the first match of a pattern value (a regular-expression constant, a
// text compiled for this one search, or an array used whole) in `text`, with
// the current LONGEST_EXP and IGNORECASE. A value that does not compile is
// reported by the hook (error 4030). Returns false when nothing matched.
extern bool (*g_pattern_first_match)(ValueRef* pattern, std::string_view text,
                                     std::size_t* start, std::size_t* length);
// Expands counted repetitions and named expressions in an expression text
// without compiling it (the text as the expression compiler would see it).
extern std::string (*g_expand_expression)(std::string_view text);

// ---- the work itself ---------------------------------------------------------
// Positions are 1-based as in the language; `out` is cleared first where a
// function fills it.

// substr: `count` < 0 means "to the end". A start of 0 or less counts as 1
// without shortening the count.
std::string_view substr_view(std::string_view s, int64_t start, int64_t count);
void upper_text(std::string_view s, std::string& out);
void lower_text(std::string_view s, std::string& out);

// strim's plain trimming rules. Leading blanks: the whole run, or with
// `longest` false only the first blank (the shortest match of "one or more").
std::string_view trim_leading_blanks(std::string_view s, bool longest);
std::string_view trim_trailing_blanks(std::string_view s);
std::string_view trim_leading_char(std::string_view s, unsigned char c);
// Never removes the first character: a text made only of c keeps one c.
std::string_view trim_trailing_char(std::string_view s, unsigned char c);

// stran: each byte found in `from` (first occurrence at index i) becomes
// to[i], or a blank when `to` is shorter.
void translate_text(std::string_view s, std::string_view to, std::string_view from,
                    std::string& out);
// center: exactly `width` characters (none for a width of 0 or less).
void center_text(std::string_view s, int64_t width, unsigned char fill, std::string& out);
void copies_text(std::string_view s, int64_t n, std::string& out);
// deletec: s unchanged when start or n is 0 or less, or start is past the end.
void deletec_text(std::string_view s, int64_t start, int64_t n, std::string& out);
// insert: t begins at position pos; s is padded with blanks when shorter.
void insert_text(std::string_view s, std::string_view t, int64_t pos, std::string& out);
// overlay: t written over s from position pos; s padded with blanks when shorter.
void overlay_text(std::string_view s, std::string_view t, int64_t pos, std::string& out);
// remove: every byte c goes; the character 0 removes nothing.
void remove_char(std::string_view s, unsigned char c, std::string& out);
// srange: the bytes from `from` to `to` ascending; empty when from is 0 or
// above to.
void srange_text(unsigned from, unsigned to, std::string& out);

// justify: lays out up to `count` words as a line of exactly `width`
// characters. One word is centred; of several, as many as fit with one fill
// character between each are spread so the first starts the line and the last
// ends it, the fill going to the gaps left to right, the larger gaps last in
// phase 0 and first in phase 1. Fewer than two fitting words (or a count or
// width of 0 or less) give the empty text. Returns true when a line of
// several words was made (the caller then flips the phase).
bool justify_words(const std::string_view* words, std::size_t nwords, int64_t count,
                   int64_t width, unsigned char fill, int phase, std::string& out);
// The phase that the next justify call uses (0 or 1); it lasts the whole run.
int justify_phase();
void set_justify_phase(int phase);

// ---- handlers ------------------------------------------------------------------
Cell* bi_length(BuiltinArgs& args);   // length [s]
Cell* bi_strupr(BuiltinArgs& args);   // strupr(s)
Cell* bi_strlwr(BuiltinArgs& args);   // strlwr(s)
Cell* bi_substr(BuiltinArgs& args);   // substr(s, start [, n])
Cell* bi_srev(BuiltinArgs& args);     // srev(s)
Cell* bi_strim(BuiltinArgs& args);    // strim(s [, lead [, trail]])
Cell* bi_stran(BuiltinArgs& args);    // stran(s [, to [, from]])
Cell* bi_center(BuiltinArgs& args);   // center(s, width [, fill])
Cell* bi_copies(BuiltinArgs& args);   // copies(s, n)
Cell* bi_deletec(BuiltinArgs& args);  // deletec(s, start, n)
Cell* bi_insert(BuiltinArgs& args);   // insert(s, t, pos)
Cell* bi_overlay(BuiltinArgs& args);  // overlay(s, t, pos)
Cell* bi_remove(BuiltinArgs& args);   // remove(s, c)
Cell* bi_replace(BuiltinArgs& args);  // replace(s)
Cell* bi_srange(BuiltinArgs& args);   // srange(from, to)
Cell* bi_justify(BuiltinArgs& args);  // justify(a, count, width [, fill]) (justify.cpp)

}  // namespace orvik
