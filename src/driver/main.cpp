// Entry point: hands the command line and the environment to the run sequence,
// on a stack large enough that nesting meets the interpreter's own limits.
#include "driver/run.h"
#include "platform/limits.h"

extern char** environ;

namespace {

struct Args {
    int argc;
    char** argv;
};

int run(void* p) {
    auto* a = static_cast<Args*>(p);
    return orvik::run_program(a->argc, a->argv, environ);
}

}  // namespace

int main(int argc, char** argv) {
    Args a{argc, argv};
    return orvik::run_on_large_stack(std::size_t{64} << 20, run, &a);
}
