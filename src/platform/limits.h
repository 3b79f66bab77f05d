// Process limits the interpreter must respect: the native stack size bounds
// how deep the executor may recurse before it reports an overflow itself.
#pragma once

#include <cstddef>

namespace orvik {

// The stack the interpreter runs on, in bytes: the thread's own when
// run_on_large_stack made it, else the process's soft limit (8 MiB when
// unlimited or unknown).
std::size_t native_stack_size();

// Calls fn(arg) on a thread with a stack of `size` bytes and returns its
// result; calls it directly when no such thread can be made. Deeply nested
// Utilities then meet the interpreter's own limits, not the process's stack,
// whatever the build's frame sizes.
int run_on_large_stack(std::size_t size, int (*fn)(void*), void* arg);

// The machine's physical memory in bytes (SIZE_MAX when unknown). A single
// block larger than this can never be held, whatever the allocator would do
// with the request.
std::size_t physical_memory();

}  // namespace orvik
