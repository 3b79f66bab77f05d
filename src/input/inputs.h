// The input-stream list inside the input library: the standard entries, look-up
// by name and opening on first use (shared by open_input and the reading
// built-ins that take a file name).
#pragma once

#include <cstdint>
#include <string_view>

#include "input/stream.h"

namespace orvik {

// The "stdin" entry (the head of the list).
InputStream* stdin_stream();
// The open input of that name, or null; opens nothing.
InputStream* find_input(std::string_view name);
// The open input of that name, else a newly opened file appended to the list
// (error 2000 when it cannot be opened).
InputStream* find_or_open_input(std::string_view name);
// Takes a stream out of the list and closes its file; true when it was in the
// list (the standard entries stay).
bool close_stream(InputStream* s);
// Counts the streams taken out of the list: a stream found by name stays the
// one of that name while this count is unchanged.
extern uint64_t g_inputs_closed;

}  // namespace orvik
