// Shared inside the input library by the record reader and the searching
// readers: search mode of the record loop, and the helpers that deliver a
// record to $0 or a variable and make the built-ins' results.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/stream.h"
#include "values/cell.h"

namespace orvik {

struct BuiltinArgs;

// Search mode of the record loop (FILE_SEARCH true): reads on to the first
// record holding a match of FILE_SEARCH_PAT and makes it $0 (from the start of
// the record where the match begins to the end of the stream's current
// record); sets MSTART, MLENGTH, MATCH_INDEX and the last match. False at the
// end of the input.
bool search_next_record(InputStream& s);

// RT from the separator that ended the stream's current record.
void set_rt(const InputStream& s);
// The record goes to $0 (null target) or is assigned to the variable. With a
// source stream, `rec` lies in its buffer and $0 is copied from there on need.
void deliver_record(std::string_view rec, Cell* target, const InputStream* source = nullptr);
// Test hook: the running record total and the stored file count back to 0.
void reset_record_counters();

// The call's result Cell (its offered temporary, else a new one) holding an
// integer (a double beyond 32 bits).
Cell* count_result(BuiltinArgs& a, int64_t v);

}  // namespace orvik
