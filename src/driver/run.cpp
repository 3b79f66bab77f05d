// The run sequence: banner, start-up, options, compilation, BEGIN, the input
// loop, END, closing and the exit status.
#include "driver/run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/diag.h"
#include "driver/options.h"
#include "driver/startup.h"
#include "compiler/compiler.h"
#include "driver/scan.h"
#include "driver/wiring.h"
#include "eval/eval.h"
#include "iform/iform.h"
#include "input/input.h"
#include "output/output.h"
#include "values/array.h"
#include "platform/search.h"
#include "regex/regex.h"
#include "values/cell.h"
#include "values/consts.h"
#include "values/reference.h"
#include "values/vars.h"

namespace orvik {

namespace {

std::string search_path() {
    Cell* p = builtin_cell(V_ORVIK_PATH);
    if (!is_string_type(p->type)) return {};
    return std::string(p->text());
}

std::string find_utility_file(const std::string& name) { return find_file(name, search_path()); }

bool starts_internal_form(const std::string& bytes) {
    return is_internal_form_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// "Scanning File" names FILENAME only while it holds a string.
bool scanning_file(std::string& name) {
    Cell* f = builtin_cell(V_FILENAME);
    if (f->type != VT_STRING) return false;
    name.assign(f->text());
    return true;
}


// ARGV[0] is the program path, then every remaining non-empty word.
void build_argv(const char* program, const std::vector<std::string>& words) {
    std::vector<std::string> items{program};
    for (const std::string& w : words)
        if (!w.empty()) items.push_back(w);
    array_store_strings(builtin_cell(V_ARGV), items);
    cell_set_int(builtin_cell(V_ARGC), static_cast<int32_t>(items.size()));
}

void run_actions(const std::vector<ActionString*>& list) {
    for (const ActionString* a : list) {
        if (run_control() != 0) break;
        run_action(*a);
    }
}

// Walks ARGV under the control of ARGI; a Utility may change ARGI or add
// elements to choose what is read next.
void input_loop() {
    Cell* argv = builtin_cell(V_ARGV);
    Cell* argi = builtin_cell(V_ARGI);
    int processed = 0;
    while (true) {
        if (argi->type == VT_INT && argi->v.i == 0) break;
        const Cell* key = argi;
        Cell* elem = array_lookup(argv, &key, 1);
        if (!elem) break;
        Cell next;
        bool has_next = false;
        Cell current;
        cell_copy_value(&current, argi);
        array_next_key(argv, 0, &current, &next, &has_next);
        if (has_next) {
            cell_copy_value(argi, &next);
        } else if (current.type != VT_STRING && current.type != VT_REGEX) {
            // The last element: an integer subscript is followed by itself + 1.
            cell_set_int(argi, cell_to_int(&current) + 1);
        } else {
            cell_set_int(argi, 0);
        }
        cell_set_empty(&next);
        cell_set_empty(&current);

        std::string scratch;
        std::string value(cell_to_text(elem, scratch));
        if (value.empty() || apply_assignment(value)) continue;
        open_input(value);
        process_file();
        close_current_input();
        ++processed;
        if (run_control() != 0) break;
    }
    if (processed == 0 && run_control() == 0) {
        // Standard input stays the current input during the END actions.
        open_input("");
        process_file();
    }
}

}  // namespace

int run_program(int argc, char** argv, char** envp) {
    install_memory_handler();
    read_reference_setting();
    set_general_literal_scan(g_reference_path);
    if (argc < 2) {
        show_usage();
        return 1;
    }
    output_init();
    write_stderr(kBanner);

    init_variables();
    g_diag.scanning_file = scanning_file;
    g_store_environ = array_store_environ;
    load_environment(read_environment(envp));
    seed_regex_constants();
    input_init();
    wire_libraries();
    compiler_startup();
    cell_set_int(builtin_cell(V_NR), 0);

    std::vector<std::string> words(argv + 1, argv + argc);
    OptionHooks hooks;
    hooks.find = find_utility_file;
    hooks.read = read_whole_file;
    hooks.is_internal_form = starts_internal_form;
    Options opt = parse_options(words, argv[0], hooks);
    if (opt.have_fs) {
        Cell* fs = builtin_cell(V_FS);
        cell_set_text(fs, opt.fs);
        if (g_special_assigned) g_special_assigned(fs);
    }
    if (opt.delay_parse) cell_set_int(builtin_cell(V_DELAY_INPUT_PARSE), 1);

    // Compilation: the utility files in order, or the first remaining word.
    g_input_compile_phase = true;
    begin_utility();
    if (!opt.utility_files.empty()) {
        for (std::size_t i = 0; i < opt.utility_files.size(); ++i) {
            UtilityFile& f = opt.utility_files[i];
            bool last = i + 1 == opt.utility_files.size();
            if (f.internal_form) {
                // The only -f: a saved Utility, complete as loaded.
                load_internal_form(f.bytes, f.name);
                continue;
            }
            compile_utility_file(f.name, f.path, last, &f.bytes);
        }
    } else {
        std::size_t k = 0;
        while (k < opt.words.size() && opt.words[k].empty()) ++k;
        if (k == opt.words.size()) {
            // Options consumed every word: there is nothing to compile.
            write_stderr("orvik: no Utility given\n");
            return 5;
        }
        std::string text = opt.words[k];
        opt.words.erase(opt.words.begin() + static_cast<long>(k));
        compile_utility_text(text, true);
    }
    if (opt.have_iform_output) {
        write_internal_form(opt.iform_output);
        finish_output();
        return 0;
    }
    g_input_compile_phase = false;
    cell_set_int(builtin_cell(V_NR), 0);

    build_argv(argv[0], opt.words);
    for (const std::string& a : opt.assignments) apply_assignment(a);

    run_actions(g_utility.begin_actions);
    if (run_control() == 0 && utility_reads_input()) {
        input_loop();
        set_run_control(0);
        run_actions(g_utility.end_actions);
    }
    close_all_inputs();
    finish_output();
    return exit_status();
}

}  // namespace orvik
