// The `system` built-in: buffered output is written first, then the command
// runs under /bin/sh -c and its exit status is the result.
#pragma once

#include <string_view>

#include "eval/builtin.h"

namespace orvik {

// A command killed by a signal gives this plus the signal number, so it
// never looks like an exit status (0..255); -1 when no process could be made.
constexpr int kSignalStatusBase = 256;

// Runs `command` (up to its first NUL byte, which an argument vector cannot
// carry) with /bin/sh -c after flushing all output; returns its status.
int run_command(std::string_view command);

// system(command): the command's exit status as an integer.
Cell* bi_system(BuiltinArgs& args);

}  // namespace orvik
