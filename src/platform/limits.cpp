// Process limits from the operating system.
#include "platform/limits.h"

#include <sys/resource.h>

namespace orvik {

std::size_t native_stack_size() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return std::size_t{8} << 20;
    return static_cast<std::size_t>(rl.rlim_cur);
}

}  // namespace orvik
