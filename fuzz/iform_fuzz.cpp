// Fuzz target: checks arbitrary bytes as an internal-form file image. The check
// must refuse any damage without crashing; an image it accepts must be exactly
// what the writer makes of the Utility it holds, so it is installed and written
// again and the two byte strings compared.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "iform/iform.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvik::install_memory_handler();
    orvik::fuzzing::fresh_state();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace orvik;
    bool ok;
    {
        IformImage image;
        IformCheck check = check_internal_form(data, size, image);
        ok = check.ok();
        if (ok != (check.fault == IformFault::None)) __builtin_trap();
        if (!ok) (void)iform_fault_name(check.fault);
    }
    if (!ok) return 0;
    // Accepted: install into fresh tables and write it back.
    fuzzing::fresh_state();
    IformImage image;
    if (!check_internal_form(data, size, image).ok()) __builtin_trap();  // the check is pure
    install_internal_form(image);
    std::vector<uint8_t> again = internal_form_bytes();
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
    fuzzing::fresh_state();
    return 0;
}
