// The built-ins that apply regular expressions to texts (match, sub, gsub,
// index, split, resetre), the one conversion of a value to a compiled
// expression that they share with the rest of the program, and the
// replacement specials of sub and gsub.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "eval/builtin.h"
#include "regex/regex.h"

namespace orvik {

// ---- links to the executor ------------------------------------------------------
// Filled in at start-up; each may be null (then the effect is skipped).

// Makes a successful search the last match that `$$` reads: the result with
// its groups, over `subject`; `on_record` tells that the subject is $0.
extern void (*g_note_last_match)(const MatchResult& m, std::string_view subject, bool on_record);
// The special-variable hook: called after sub, gsub or split stored into a
// permanent Cell ($0, a field, a built-in variable).
extern void (*g_value_assigned)(Cell* c);
// $0's text without making it a value of its own: valid while no input is read
// and $0 is not assigned.
extern std::string_view (*g_record_view)();
// $0 := text with all an assignment of $0 does after it (the fields split again,
// the last match forgotten); the record's own text is reused when it has room.
extern void (*g_store_record)(std::string_view text);
// The control code left by exit, next, ... (0 when none): a replacement
// whose evaluation ran `exit` ends the substitution loop.
extern int (*g_run_control)();
// resetre's share: frees every compiled GROUP list and marks it not
// compiled; returns how many it freed.
extern int (*g_reset_group_lists)();

// ---- values used as expressions -------------------------------------------------
// The conversion of a value to a compiled expression: an array used whole
// compiles its elements once into the array's cache (MATCH_INDEX then comes
// from the element subscripts); a regular-expression constant is compiled
// once into the constant table; any other value's text (numbers with '.' and
// '+' escaped) comes from the shared cache with a hold for the caller, who
// releases it (*owned). A value
// that does not compile is error 4030.
CompiledRegex* value_regex(Cell* c, bool whole, bool* owned);
// The same in the form of values/cell.h's g_cell_to_regex (a Cell with a
// subscript depth is an array used whole); null instead of error 4030.
CompiledRegex* cell_regex_hook(Cell* c, bool* owned);
// An array used whole: the reference has no subscripts and its Cell is an array.
inline bool used_whole(const ValueRef* r) { return r->subscripts == 0 && r->cell->depth != 0; }

// An expression argument for the length of one call. Cached forms are looked
// up again by get(), so that Utility code run in between (a replacement that
// deletes from the array or calls resetre) never leaves a stale pointer.
class RegexArg {
public:
    RegexArg(Cell* c, bool whole);
    explicit RegexArg(ValueRef* r) : RegexArg(r->cell, used_whole(r)) {}
    ~RegexArg();
    RegexArg(const RegexArg&) = delete;
    RegexArg& operator=(const RegexArg&) = delete;

    CompiledRegex& get();
    // The expression as the construction found it (get() gives the same while
    // the value is unchanged).
    CompiledRegex& initial() { return initial_ ? *initial_ : get(); }
    bool from_array() const { return whole_; }

private:
    Cell* cell_;
    bool whole_;
    CompiledRegex* owned_ = nullptr;
    CompiledRegex* initial_ = nullptr;
};

// LONGEST_EXP and IGNORECASE as they are now.
MatchFlags current_match_flags(bool track_groups);

// ---- the work itself ---------------------------------------------------------------
// The replacement specials expanded against match `m` of `subject`: & and
// $$0 the matched text, $$d.i a group, $${var} the group a variable names;
// a special preceded by an odd number of backslashes is plain text; then
// every \& and \$$0 loses its backslash. Appends to `out`.
void expand_replacement(std::string_view repl, const MatchResult& m, std::string_view subject,
                        std::string& out);
// The group a $${var} variable's text names: an integer n is group 1.n, a
// float e.ff group e.ff by its digits as written; both 0: the whole match.
void group_of_value(std::string_view text, unsigned* depth, unsigned* index);

// The fields of `text` split by the expression as the record is split: one
// separator at the very start is skipped, no empty field after a final one.
// No limit on the number of fields.
void split_text(std::string_view text, CompiledRegex& re, const MatchFlags& flags,
                std::vector<std::string_view>& fields);

// 1-based position of t in s, 0 when absent; an empty t gives 1.
std::size_t index_of(std::string_view s, std::string_view t, bool ignore_case);

// Frees every compiled regular-expression constant of the table (not the
// FS and RS slots 4 and 5, whose source texts the input side keeps and
// compiles whenever those variables are assigned). Returns how many.
int reset_constant_regexes();

// ---- handlers -------------------------------------------------------------------------
Cell* bi_match(BuiltinArgs& args);
Cell* bi_sub(BuiltinArgs& args);
Cell* bi_gsub(BuiltinArgs& args);
Cell* bi_index(BuiltinArgs& args);
Cell* bi_split(BuiltinArgs& args);
Cell* bi_resetre(BuiltinArgs& args);

}  // namespace orvik
