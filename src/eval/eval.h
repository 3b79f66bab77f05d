// The executor's public interface: running actions and patterns of the
// compiled Utility, the control code that statements leave for the scan
// loop, the exit status, GROUP matching, the hooks for the effects of special
// variables, and the pieces that `execute` needs to run text inside a running
// action.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "compiler/actionstring.h"
#include "eval/runtime.h"
#include "input/fields.h"
#include "values/cell.h"

namespace orvik {

struct GroupDescriptor;
struct MatchResult;

// Installs the executor's hooks into the values and regex libraries and
// registers the built-ins it owns (pd_sym, ud_sym, e_type, rotate). Safe to
// call more than once.
void eval_init();

// ---- running --------------------------------------------------------------------
// Runs an ActionString as an action (BEGIN, END, INITIAL, FINAL, NOMATCH and
// main actions). Statements that end the action early leave their code in
// run_control. The tree it is decoded into is kept by the ActionString for
// later runs (and freed with it).
void run_action(const ActionString& action);
// Whether running the action has no effect beyond what its previous run left
// (it holds empty statements and blocks only). Decodes it when needed.
bool action_does_nothing(const ActionString& action);
// Evaluates a pattern string (its bytes up to the end code) for its truth;
// regular-expression operands are matched against the record.
bool eval_pattern(const PatternString& pattern);
// Matches the record against a GROUP's members (compiled on first use from
// their values); sets NG and the last match. Returns NG (0: no member).
int match_group_pattern(GroupDescriptor& group);

// The size of the native stack the program runs on (the platform's limit),
// 0 when unknown. Deep recursion of the Utility (calls, nested blocks and
// expressions) ends with error 6070 within three quarters of it; without the
// hook the executor assumes 5 MB of room.
extern std::size_t (*g_native_stack_size)();

// ---- control ----------------------------------------------------------------------
constexpr int kRunCycle = 57, kRunEndfile = 64, kRunExit = 65, kRunNext = 70;
// The code of the last next, cycle, endfile or exit (or what the scan loop
// stored), 0 when none is pending. Read inline: the record loop asks after
// every action.
inline int run_control() { return ev::g_run_code; }
void set_run_control(int code);
// The value given to `exit` (its low 16 bits); 0 at start.
int exit_status();
void set_exit_status(int status);

// ---- fields and special variables -------------------------------------------------
// The executor reads fields straight from the input library (input/fields.h):
// field_cell(n) is the Cell of field n (0 = the record), up to date for the
// current record.
// Called after a value is stored into a permanent Cell (a built-in variable,
// a field, a match part): FS, RS, NF, $0 and the others take effect here.
// Defaults to the input library's special_assigned_hook.
extern void (*g_special_assigned)(Cell* c);
// Called before NF is read, so that a delayed record split can happen first.
extern void (*g_before_nf)();

// Match parts (`$$`). Their Cells are permanent and carry an owner text whose
// first byte is 2 (the whole match) or 3 followed by the selector byte
// (expression * 32 + group). For such a Cell: whether the last match was made
// against the record, and where the part lies in its subject. False when c is
// no match Cell, there is no last match or the part did not take part.
bool match_part_span(const Cell* c, bool* on_record, std::size_t* start, std::size_t* length);
// Makes a match found in the record (the search mode of the record loop) the
// last match; its offset counts from the start of $0.
void set_record_match(const MatchResult& m);
// Records a successful match of any subject as the last match (sub, gsub and
// match do); on_record tells that the subject is $0 as it stands.
void note_last_match(const MatchResult& m, std::string_view subject, bool on_record);
// Forgets the last match (assigning $0, FS or RS does).
void forget_last_match();

// For the built-ins library's hooks: the record Cell, and the first match of
// a pattern value in a text (error 4030 when the value does not compile).
Cell* current_record_cell();
bool pattern_first_match(ValueRef* pattern, std::string_view text, std::size_t* start,
                         std::size_t* length);

// ---- execute -----------------------------------------------------------------------
// What a running `execute` call must restore when an error ends its text.
struct EvalState : ev::RunState {
    // Restored by closing what was opened since, not by assignment.
    int scope_base = 0, scope_top = 0;
    std::size_t held = 0;
};
EvalState save_eval_state();
void restore_eval_state(const EvalState& s);
// Runs text compiled at run time once, without keeping its tree (nested
// blocks it refers to are decoded with it): run_text as statements;
// eval_text as an expression list whose value is stored in `result`, or,
// when it is a named Cell (a variable) and `named` is given, returned
// through *named instead.
void run_text(const ActionString& text);
void eval_text(const ActionString& text, Cell* result, Cell** named);

}  // namespace orvik
