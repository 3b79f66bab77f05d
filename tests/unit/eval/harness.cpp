// The child-process runner behind the executor's tests.
#include "unit/eval/harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "compiler/compiler.h"
#include "compiler/keywords.h"
#include "compiler/utility.h"
#include "eval/builtin.h"
#include "eval/eval.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik::test {

namespace {

// The separators are looked up on every call, so a Utility that assigns OFS or ORS sees the change
// at its next `print`. With no arguments only ORS is written. The result is a new cell holding the
// integer 1.
Cell* print_for_tests(BuiltinArgs& args) {
    std::string line;
    std::string ofs_s, ors_s;
    std::string ofs(cell_to_text(builtin_cell(V_OFS), ofs_s));
    std::string ors(cell_to_text(builtin_cell(V_ORS), ors_s));
    for (int i = 0; i < args.count; ++i) {
        if (i) line += ofs;
        const Cell* c = args.cell(i);
        if (c->type == VT_FLOAT) {
            line += format_for_print(c->v.d);
        } else {
            std::string scratch;
            line += cell_to_text(c, scratch);
        }
    }
    line += ors;
    std::fwrite(line.data(), 1, line.size(), stdout);
    Cell* r = cell_new();
    cell_set_int(r, 1);
    return r;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void start_child() {
    init_variables();
    seed_regex_constants();
    eval_init();
    compiler_startup();
    register_builtin(B_PRINT, print_for_tests);
}

// Ends the child without returning to the test runner it was forked from. `_exit` does not flush
// stdio, so both streams are flushed by hand first. The control code travels through its own file
// because the exit status carries just eight bits.
[[noreturn]] void finish_child(int control_fd) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::string c = std::to_string(run_control());
    if (write(control_fd, c.data(), c.size()) < 0) _exit(99);
    _exit(exit_status() & 0xFF);
}

// Output goes to temporary files, not pipes, so the child can write any amount while the parent
// simply waits. If `body` ends the process itself, `finish_child` is not reached, the control file
// stays empty and `control` keeps its -1.
Outcome in_child(const std::function<void()>& body) {
    char out_name[] = "/tmp/orvik-eval-out-XXXXXX";
    char err_name[] = "/tmp/orvik-eval-err-XXXXXX";
    char ctl_name[] = "/tmp/orvik-eval-ctl-XXXXXX";
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    int ctl_fd = mkstemp(ctl_name);
    // Text still buffered here would be copied by fork and flushed a second time into the child's
    // output file.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        close(out_fd);
        close(err_fd);
        start_child();
        body();
        finish_child(ctl_fd);
    }
    close(out_fd);
    close(err_fd);
    close(ctl_fd);
    Outcome r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        // A normal exit gives its own code; a child killed by signal 11 gives 128 + 11 = 139.
        if (WIFEXITED(status))
            r.status = WEXITSTATUS(status);
        else
            r.status = 128 + WTERMSIG(status);
    }
    r.out = slurp(out_name);
    r.err = slurp(err_name);
    std::string ctl = slurp(ctl_name);
    if (!ctl.empty()) r.control = std::atoi(ctl.c_str());
    unlink(out_name);
    unlink(err_name);
    unlink(ctl_name);
    return r;
}

// Runs the actions in order and stops after the first that leaves a nonzero control code, which
// `finish_child` then reports.
void run_begin_actions() {
    for (ActionString* a : g_utility.begin_actions) {
        run_action(*a);
        if (run_control()) break;
    }
}

}  // namespace

Outcome run_utility(const std::string& utility, const std::string& record) {
    return in_child([&] {
        if (!record.empty()) set_record(record);
        compile_utility_text(utility, true);
        run_begin_actions();
    });
}

Outcome run_form(const std::vector<std::vector<uint8_t>>& action,
                 const std::vector<std::vector<std::vector<uint8_t>>>& blocks) {
    return in_child([&] {
        for (const auto& b : blocks) {
            // Blocks are appended in the order given, since the internal form refers to them by
            // position, counting from 1.
            ActionString* a = g_utility.own(ActionString{b});
            g_utility.blocks.push_back(a);
        }
        ActionString* a = g_utility.own(ActionString{action});
        run_action(*a);
    });
}

// The search starts at "Error (" wherever it stands, so text before it is dropped; a report
// without a final newline is returned to its end.
std::string first_error_line(const Outcome& r) {
    std::size_t at = r.err.find("Error (");
    if (at == std::string::npos) return "";
    std::size_t end = r.err.find('\n', at);
    return r.err.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace orvik::test
