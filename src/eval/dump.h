// The tree dump: the decoded tree of every action, pattern, GROUP member and
// user function of the compiled Utility, one node per line, with each node's
// kind, the routine it got and its operands (for people and tests).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace orvik {

// Decodes the strings of g_utility as a run would (on the reference path
// when g_reference_path is set) and prints their trees to `out`.
void dump_utility_trees(std::FILE* out);

// Text in double quotes with `"`, `\`, line feeds, tabs and other bytes
// outside printable ASCII escaped, as the dumps show constants.
std::string quoted_text(std::string_view s);

}  // namespace orvik
