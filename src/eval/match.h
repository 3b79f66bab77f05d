// Matching as the executor uses it: values turned into compiled expressions,
// the one search routine, the last successful match with its groups, the
// match-part Cells that `$$` refers to, and the match operators' effects on
// MSTART, MLENGTH and MATCH_INDEX. Internal to src/eval.
#pragma once

#include <string_view>

#include "eval/runtime.h"
#include "regex/regex.h"

namespace orvik::ev {

// A value used as an expression: an array used whole and a regular-expression
// constant give cached forms; any other value is compiled for this one use.
struct RegexUse {
    CompiledRegex* re = nullptr;
    bool owned = false;       // a hold on a shared compiled form: released at the end
    bool from_array = false;  // built from an array's elements
    RegexUse() = default;
    RegexUse(const RegexUse&) = delete;
    RegexUse& operator=(const RegexUse&) = delete;
    ~RegexUse();
};
// Error 4030 when the value does not compile.
void value_regex(Cell* c, bool whole, RegexUse& use);

// Searches `text` from its start with LONGEST_EXP, IGNORECASE and group
// tracking. The result is not yet the last match.
bool regex_search(CompiledRegex* re, std::string_view text, MatchResult& result);

// Records a successful match of `subject` as the last match (its text and
// group positions are copied). `record` tells that the subject was $0.
void set_last_match(const MatchResult& m, std::string_view subject, bool record);
void drop_last_match();

// The match operators: matches the text value against the pattern value,
// sets MSTART, MLENGTH (and MATCH_INDEX for an array) and the last match.
bool match_values(const Cell* text, Cell* pattern, bool pattern_whole);
// A regular-expression case label: matches the switch value's text, sets
// CSTART, CLENGTH (and MATCH_INDEX for an array); not the last match.
bool match_case(const Cell* subject, Cell* pattern, bool pattern_whole);
// The implicit match of a pattern operand against the record: `v` is
// released and replaced by an integer 1 or 0 in `dest`.
void implicit_match(Cell* dest, Val& v);
// The implicit match of the regular-expression constant `index` against the
// record, with the effects of implicit_match (MSTART, MLENGTH, the last
// match); true when it matched.
bool match_record_constant(uint16_t index);
// Tests whether TRACE's regular expression matches a keyword.
bool trace_matches(uint16_t regex_index, std::string_view keyword);

// The Cell of match part `selector` (expression * 32 + group; 0 for the
// whole match), filled from the last match.
Cell* match_part_cell(unsigned selector);
// The selector a value names (the digits after the point as written).
unsigned match_selector(const Cell* c);

}  // namespace orvik::ev
