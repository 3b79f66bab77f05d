// Process limits the interpreter must respect: the native stack size bounds
// how deep the executor may recurse before it reports an overflow itself.
#pragma once

#include <cstddef>

namespace orvik {

// The soft stack limit of the process in bytes (8 MiB when unlimited or unknown).
std::size_t native_stack_size();

}  // namespace orvik
