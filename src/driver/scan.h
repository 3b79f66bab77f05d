// The scan loop: runs the Utility over the current input (INITIAL actions,
// every record against the main patterns, NOMATCH, FINAL) and interprets the
// control codes that statements leave behind.
#pragma once

namespace orvik {

// The driver's own control code: stop reading input (the statements' codes
// are in eval/eval.h).
constexpr int kRunStopInput = 1;

// True when the Utility has anything that reads records (INITIAL, a main
// pattern, FINAL or END).
bool utility_reads_input();

// Runs the current input through the Utility.
void process_file();

}  // namespace orvik
