// The switch between the normal and the reference path, read from the
// environment once at start-up (values is the lowest layer that every
// part with a shortcut of its own can see).
#include "values/reference.h"

#include <cstdlib>
#include <cstring>

namespace orvik {

bool g_reference_path = false;

void read_reference_setting() {
    const char* v = std::getenv("ORVIK_REFERENCE");
    g_reference_path = v && std::strcmp(v, "1") == 0;
    // Taken out of the environment, so that ENVIRON and the commands a
    // Utility runs see the same environment on both paths.
    if (v) unsetenv("ORVIK_REFERENCE");
}

}  // namespace orvik
