// The reference path: with ORVIK_REFERENCE=1 in the environment the executor
// builds every tree from its general routines and the value and input layers
// skip their in-place shortcuts, so that the fast forms can be checked against them.
#pragma once

namespace orvik {

// True on the reference path; false until read_reference_setting runs.
extern bool g_reference_path;

// Reads ORVIK_REFERENCE once, at start-up: "1" selects the reference path.
// The variable is then removed from the process environment.
void read_reference_setting();

}  // namespace orvik
