// Decoded trees belong to their ActionString or pattern string: a host that
// compiles one Utility after another in one process (whose strings may take
// the addresses of the freed ones) runs the new Utility's own code.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "compiler/compiler.h"
#include "compiler/utility.h"
#include "eval/eval.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik::test {

namespace {

// Compiles and runs the BEGIN actions, then tests the first pattern; returns
// x and the pattern's truth as text ("x=2 p=1").
std::string run_once(const std::string& text) {
    compile_utility_text(text, true);
    for (ActionString* a : g_utility.begin_actions) run_action(*a);
    bool p = eval_pattern(*g_utility.patterns.at(0).start);
    int n = global_lookup("x");
    std::string x = n ? std::to_string(cell_to_int(var_cell(n - 1))) : "?";
    return "x=" + x + " p=" + (p ? "1" : "0");
}

// The whole sequence in a child process, as the tables are global. Each
// round compiles `text(i)` after a reset.
template <typename Text>
std::string in_child(Text text) {
    int fd[2];
    if (pipe(fd) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        init_variables();
        seed_regex_constants();
        eval_init();
        compiler_startup();
        std::string out;
        // Texts of the same shape, so the second's strings are as large as
        // the first's (the allocator tends to hand the freed blocks back).
        for (int i = 1; i <= 3; ++i) {
            if (i > 1) reset_compile_state();
            out += run_once(text(std::to_string(i))) + "\n";
        }
        if (write(fd[1], out.data(), out.size()) < 0) _exit(99);
        _exit(0);
    }
    close(fd[1]);
    std::string out;
    char buf[256];
    ssize_t got;
    while ((got = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(got));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

}  // namespace

TEST(Trees, EachCompiledUtilityRunsItsOwnTrees) {
    EXPECT_EQ(in_child([](const std::string& v) { return "BEGIN { x = " + v + "; }\nx == " + v + " { y = 1; }\n"; }),
              "x=1 p=1\nx=2 p=1\nx=3 p=1\n");
}

// A function body is decoded at its first call; the next Utility's f (same
// name, same number) must run its own body, from the BEGIN action and from
// a pattern alike.
TEST(Trees, EachCompiledUtilityRunsItsOwnFunctionBodies) {
    EXPECT_EQ(in_child([](const std::string& v) {
                  return "function f() { return " + v + "; }\nBEGIN { x = f(); }\nf() == " + v + " { y = 1; }\n";
              }),
              "x=1 p=1\nx=2 p=1\nx=3 p=1\n");
}

}  // namespace orvik::test
