// Runs small Utilities for the executor's tests: each run compiles the text
// with the real compiler and runs its BEGIN actions in a child process, so
// every run starts from fresh global tables; standard output, standard error,
// the exit status and the control code left at the end come back. `print` is
// a plain stand-in that writes its arguments joined by OFS and ended by ORS
// (floats by OFMT), enough to see values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvik::test {

struct Outcome {
    int status = -1;   // exit status, or 128 + signal
    std::string out;
    std::string err;
    int control = -1;  // run_control after the BEGIN actions
};

// `record` becomes $0 before the BEGIN actions run.
Outcome run_utility(const std::string& utility, const std::string& record = "");

// Runs hand-made internal form: `action` as an action, with `blocks` as the
// nested block table (block n is blocks[n - 1]).
Outcome run_form(const std::vector<std::vector<uint8_t>>& action,
                 const std::vector<std::vector<std::vector<uint8_t>>>& blocks = {});

// The first line of an error report ("Error (n): message"), or "".
std::string first_error_line(const Outcome& r);

}  // namespace orvik::test
