// xalloc and friends: memory that is never null. Exhaustion ends the program
// with error 6000 (or 6010 when a block is resized); there is no block-size cap.
#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/diag.h"

namespace orvik {

void* xalloc(std::size_t count, std::size_t size) {
    if (count == 0 || size == 0) count = size = 1;
    void* p = std::calloc(count, size);
    if (!p) report_error(E_NO_MEMORY);
    return p;
}

void* xrealloc(void* block, std::size_t size) {
    void* p = std::realloc(block, size ? size : 1);
    if (!p) report_error(E_NO_MEMORY_RESIZE);
    return p;
}

void xfree(void* block) { std::free(block); }

static void out_of_memory() {
    // Standard containers land here; report once and end.
    std::set_new_handler(nullptr);
    report_error(E_NO_MEMORY);
    std::abort();
}

void install_memory_handler() { std::set_new_handler(out_of_memory); }

}  // namespace orvik
