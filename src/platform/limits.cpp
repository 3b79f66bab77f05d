// Process limits from the operating system.
#include "platform/limits.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

namespace orvik {

namespace {

std::size_t g_thread_stack = 0;  // set while fn runs on the large stack

struct Call {
    int (*fn)(void*);
    void* arg;
    int result;
};

void* trampoline(void* p) {
    auto* c = static_cast<Call*>(p);
    c->result = c->fn(c->arg);
    return nullptr;
}

}  // namespace

std::size_t native_stack_size() {
    if (g_thread_stack) return g_thread_stack;
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return std::size_t{8} << 20;
    return static_cast<std::size_t>(rl.rlim_cur);
}

int run_on_large_stack(std::size_t size, int (*fn)(void*), void* arg) {
    Call call{fn, arg, 0};
    // Only one thread ever allocates: it keeps to the main heap instead of
    // setting up an arena of its own.
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) == 0) {
        g_thread_stack = size;  // before the thread starts: it reads this
        bool made = pthread_attr_setstacksize(&attr, size) == 0 &&
                    pthread_create(&thread, &attr, trampoline, &call) == 0;
        pthread_attr_destroy(&attr);
        if (made) {
            pthread_join(thread, nullptr);
            return call.result;
        }
        g_thread_stack = 0;
    }
    return fn(arg);
}

std::size_t physical_memory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return SIZE_MAX;
    auto p = static_cast<unsigned long long>(pages), z = static_cast<unsigned long long>(size);
    if (p > SIZE_MAX / z) return SIZE_MAX;
    return static_cast<std::size_t>(p * z);
}

}  // namespace orvik
