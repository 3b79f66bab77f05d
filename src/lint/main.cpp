// orvik-lint: compiles a Utility with the real compiler, never runs it, and
// prints one warning `FILE:LINE: warning: ...` for every POSIX-awk habit that
// means something else in this dialect. Exit status: 0 clean, 1 warnings, the
// compiler's own status when the Utility does not compile, 2 for bad usage.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/utility.h"
#include "driver/diag.h"
#include "driver/startup.h"
#include "iform/iform.h"
#include "lint/lint.h"
#include "platform/search.h"
#include "values/cell.h"
#include "values/consts.h"
#include "values/vars.h"

using namespace orvik;

namespace {

const char kUsage[] =
    "usage: orvik-lint [-f FILE]... [-v name=value]... [TEXT]\n"
    "Compiles the Utility (the -f files, else TEXT) without running it and warns about\n"
    "POSIX awk habits that mean something else here. Warnings name FILE:LINE; Utility\n"
    "text from the command line is 'command-line', the n-th -v option is '-v:n'.\n"
    "Exit status: 0 clean, 1 warnings, the compile error's status, 2 bad usage.\n";

int usage_error(const std::string& why) {
    std::fprintf(stderr, "orvik-lint: %s\n%s", why.c_str(), kUsage);
    return 2;
}

std::string search_path() {
    Cell* p = builtin_cell(V_ORVIK_PATH);
    return is_string_type(p->type) ? std::string(p->text()) : std::string();
}

std::string file_name(const lint::Warning& w) {
    if (w.option) return "-v";
    if (w.file == 0) return "command-line";
    if (w.file < g_utility.sources.size()) return g_utility.sources[w.file].full_name;
    return "?";
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    install_memory_handler();
    std::vector<std::string> files, words;
    std::vector<lint::Assignment> assigns;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!options || a.size() < 2 || a[0] != '-') {
            words.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a[1] == 'f' || a[1] == 'v' || a[1] == 'F') {
            std::string value = a.substr(2);
            if (value.empty()) {
                if (i + 1 == argc) return usage_error(a + " needs a value");
                value = argv[++i];
            }
            if (a[1] == 'f') files.push_back(value);
            if (a[1] == 'v') assigns.push_back({value, static_cast<int>(assigns.size()) + 1});
        } else if (a == "-Wd") {
            // delayed splitting changes nothing the checks look at
        } else if (a.rfind("-Ww", 0) == 0) {
            // the internal form would be written by orvik; a name may follow
            if (a.size() == 3 && i + 1 < argc) ++i;
        } else {
            return usage_error("unknown option " + a);
        }
    }
    if (files.empty() && words.empty()) return usage_error("no Utility given");

    init_variables();
    load_environment(read_environment(envp));
    seed_regex_constants();
    compiler_startup();
    begin_utility();
    // A Utility that does not compile ends here, inside report_error, with
    // the compiler's own report and status.
    if (!files.empty()) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string path = find_file(files[i], search_path());
            // One read serves the header test and the compile, as orvik does
            // (a pipe or FIFO gives its bytes only once).
            std::string bytes;
            const bool read = !path.empty() && read_whole_file(path, bytes);
            if (read && is_internal_form_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
                std::fprintf(stderr, "orvik-lint: %s is an internal-form file; check its source\n",
                             files[i].c_str());
                return 2;
            }
            compile_utility_file(files[i], path, i + 1 == files.size(), read ? &bytes : nullptr);
        }
    } else {
        compile_utility_text(words[0], true);
    }

    std::vector<lint::Warning> warnings;
    lint::check_streams(lint::collect_streams(), assigns, warnings);
    std::stable_sort(warnings.begin(), warnings.end(), [](const lint::Warning& a, const lint::Warning& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    std::vector<lint::Warning> from_options;
    lint::check_assignments(assigns, from_options);
    warnings.insert(warnings.end(), from_options.begin(), from_options.end());
    for (const lint::Warning& w : warnings) {
        std::printf("%s:%u: warning: %s\n", file_name(w).c_str(), w.line ? w.line : 1u,
                    w.text.c_str());
    }
    std::fflush(stdout);
    return warnings.empty() ? 0 : 1;
}
