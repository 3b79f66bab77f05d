// The run sequence: banner, start-up, options, compilation, BEGIN, the input
// loop, END, closing and the exit status.
#include "driver/run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/diag.h"
#include "driver/options.h"
#include "driver/startup.h"
#include "platform/search.h"
#include "values/cell.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {

namespace {

std::string search_path() {
    Cell* p = builtin_cell(V_ORVIK_PATH);
    if (!is_string_type(p->type)) return {};
    return std::string(p->text());
}

std::string find_utility_file(const std::string& name) { return find_file(name, search_path()); }

// "Scanning File" names FILENAME only while it holds a string.
bool scanning_file(std::string& name) {
    Cell* f = builtin_cell(V_FILENAME);
    if (f->type != VT_STRING) return false;
    name.assign(f->text());
    return true;
}

}  // namespace

int run_program(int argc, char** argv, char** envp) {
    install_memory_handler();
    if (argc < 2) {
        show_usage();
        return 1;
    }
    write_stderr(kBanner);

    init_variables();
    g_diag.scanning_file = scanning_file;
    load_environment(read_environment(envp));
    seed_regex_constants();
    cell_set_int(builtin_cell(V_NR), 0);

    std::vector<std::string> words(argv + 1, argv + argc);
    OptionHooks hooks;
    hooks.find = find_utility_file;
    Options opt = parse_options(words, argv[0], hooks);
    if (opt.have_fs) cell_set_text(builtin_cell(V_FS), opt.fs);
    if (opt.delay_parse) cell_set_int(builtin_cell(V_DELAY_INPUT_PARSE), 1);

    write_stderr("orvik: Utilities cannot be compiled by this build yet\n");
    return 5;
}

}  // namespace orvik
