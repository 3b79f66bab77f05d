// The current record and its fields, as the executor sees them: $0, the field
// Cells (filled from the record on first use), NF, and special_assigned, the
// hook the assignment operator calls after every store into a named Cell so
// that assigning FS, RS, NF, $0, a field and the others takes effect at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "values/cell.h"
#include "values/vars.h"

namespace orvik {

struct MatchResult;

// The permanent $0 Cell. It always holds the record text (a string type).
Cell* record_cell();
// The text of $0.
std::string_view record_text();
// $0 := text as an assignment of $0 does it (record_assigned, then the last
// match forgotten), the text copied into the record's own when it has room.
void record_store_text(std::string_view text);

// Field Cell n (0 is $0; a negative n is taken as 0). For n >= 1 the Cell is
// brought up to date for the current record first: a pending split is done,
// then the Cell receives the field's text, classified (types 2, 3, 4), or
// becomes empty when n > NF. There is no field cap.
Cell* field_cell(long long n);

// The field number of a field Cell (0 for $0), or -1 for any other Cell.
long long field_number(const Cell* c);

// Splits are done on first need: the executor must call nf_cell(),
// field_count() or split_pending_record() before it reads NF, so that NF is
// the count of the current record.
extern bool g_split_pending;
void split_pending_record();  // does the pending split, if any
inline Cell* nf_cell() {
    if (g_split_pending) split_pending_record();
    return builtin_cell(V_NF);
}
uint32_t field_count();

// The scan loop is between actions (or records): no evaluation holds $0's Cell, so the
// field assignments that follow may leave the join of $0 until it is next wanted.
// Until then a handed-out $0 Cell makes each field assignment rebuild $0 at once.
extern bool g_record_exposed;
inline void record_cell_released() { g_record_exposed = false; }

// Where a field lies in the text it was split from.
struct FieldSpan {
    std::size_t start = 0;
    std::size_t length = 0;
};
// Splits `text` as a record is split by a field separator value (FS when
// `separator` is null), with LONGEST_EXP and IGNORECASE as they are now, and
// appends the fields to `out` (the split built-in uses this).
void split_text(std::string_view text, const Cell* separator, std::vector<FieldSpan>& out);

// Makes `text` the new $0 as a record read does: clears the fields,
// classifies $0 and splits it (at first need; on the first field reference
// when DELAY_INPUT_PARSE is true).
void set_record(std::string_view text);

// The hook of the assignment operator, called after a value was stored into a
// Cell with an owner name. Acts for field Cells, $0, the match Cells (see
// g_match_part) and FS, RS, NF, FILENAME, ECHO_INPUT, FIELDWIDTHS, RECLEN;
// also for IGNORECASE, LONGEST_EXP and DELAY_INPUT_PARSE, which change how a
// pending split is made. Any other Cell is left alone at the cost of one
// table look-up.
void special_assigned_slow(Cell* c);
// The same as a plain function, for a hook pointer.
void special_assigned_hook(Cell* c);
extern const bool kHookedFirstByte[256];
inline void special_assigned(Cell* c) {
    if (c && c->owner && c->owner->len &&
        kHookedFirstByte[static_cast<unsigned char>(c->owner->data[0])])
        special_assigned_slow(c);
}

// After FS, RS, IGNORECASE or LONGEST_EXP was stored without special_assigned
// (command-line assignments store the value only): the separators look at the
// variables again. Opening an input does this too.
void input_variables_changed();

// ---- hooks the executor fills (the last match belongs to it) -----------------
// The part of $0 that a match Cell stands for. The executor's whole-match Cell
// and match-group Cells carry an owner text whose first byte is 2 or 3; for
// such a Cell the hook tells whether the last match was made against $0 and
// where the part lies in it. False when `c` is no match Cell.
struct MatchPart {
    bool in_record = false;  // the last match was made against $0
    std::size_t start = 0;   // byte offset in $0
    std::size_t length = 0;
};
extern bool (*g_match_part)(const Cell* c, MatchPart* part);
// Forgets the last match (after $0, a field or a match Cell was assigned).
extern void (*g_forget_match)();
// Makes a search-mode match of the record loop the last match. Its line_start
// and start point into $0's text (valid until $0 changes).
extern void (*g_set_last_match)(const MatchResult& m);

}  // namespace orvik
