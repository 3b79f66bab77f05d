// The record side of the input library, shared by its own files: installing a
// new $0, the pending split, field assignment, NF, fixed field widths. The rest
// of the program uses fields.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "input/fields.h"
#include "values/cell.h"

namespace orvik {

// $0 := text as a record read gives it: installed, classified, the fields
// cleared and the split made pending (taking FS as it is now, unless
// DELAY_INPUT_PARSE asks for it to be taken at the first field reference).
void record_new(std::string_view text);
// The same for a record in a stream's buffer: $0 is copied from there only
// when it is wanted, or before that buffer changes (materialize_record).
struct InputStream;
void record_new_lazy(const InputStream* source, std::string_view text);
void materialize_record();
bool record_is_lazy_in(const InputStream* s);
// $0's Cell was assigned: its text becomes the record, as record_new.
void record_assigned();
// A match Cell was assigned (the executor tells which part of $0 it stands for).
void match_cell_assigned(Cell* c);

// A pending split that was due when the record was read is made now, before a
// variable it depends on (FS, FIELDWIDTHS, IGNORECASE, LONGEST_EXP,
// DELAY_INPUT_PARSE) changes.
void settle_pending_split();
void split_record();
// Splits only until field `want` is known (or the record is done).
void split_until(uint64_t want);

// Field n >= 1 was assigned: its Cell's value goes into $0.
void assign_field(uint64_t n);
// NF was assigned.
void assign_nf();

// FIELDWIDTHS was assigned: a list of unsigned numbers separated by blanks or
// tabs replaces the widths; any other value leaves them. True when replaced.
bool assign_field_widths(const Cell* value);
const std::vector<std::size_t>& field_widths();

// The field spans of the current record (entry 0 is $0), split first.
const std::vector<FieldSpan>& field_spans();

// Stores `t` into a Cell as a string through a text that `mine` (one reference
// held by the caller) and `cap` describe; that text is overwritten in place
// while no one else holds it, so a hot loop allocates nothing.
void store_text_reusing(Cell* c, StrRep*& mine, std::size_t& cap, std::string_view t);

// Classifies a Cell holding text as types 2, 3 or 4.
void classify_text(Cell* c);

// Test hook: forgets the record, its fields and the widths.
void reset_record_state();

}  // namespace orvik
