// system: every output buffer is written before the command runs, so what the
// Utility printed earlier comes before the command's own output; the status
// of the shell is turned into the command's exit status.
#include "builtins/system.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "builtins/args.h"
#include "output/output.h"

namespace orvik {

int run_command(std::string_view command) {
    flush_all_output();
    std::fflush(nullptr);
    std::string text(command.substr(0, command.find('\0')));
    // The C library's system runs "/bin/sh -c text" and waits for it, with
    // SIGINT and SIGQUIT ignored here meanwhile.
    int status = std::system(text.c_str());
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return kSignalStatusBase + WTERMSIG(status);
    return status;
}

Cell* bi_system(BuiltinArgs& a) {
    std::string scratch;
    int status = a.count >= 1 ? run_command(arg_text(a, 0, scratch)) : run_command({});
    return int_result(a, status);
}

}  // namespace orvik
