// Fuzz target: compiles arbitrary bytes as Utility text. Every input must end in
// a compiled Utility or a reported error (which throws here), never a crash,
// a hang or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvik::install_memory_handler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace orvik;
    fuzzing::fresh_state();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        compile_utility_text(text, true);
    } catch (const ExecuteReturn& r) {
        // A reported error: its status is a compile-time one (5) or, for a
        // regular expression or a memory limit, 4 or 6.
        if (r.status < 2 || r.status > 6) __builtin_trap();
    }
    return 0;
}
