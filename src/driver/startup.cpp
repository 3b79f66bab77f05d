// Banner, usage screen, environment and command-line assignments.
#include "driver/startup.h"

#include <cstdio>

#include "driver/diag.h"
#include "values/cell.h"
#include "values/consts.h"
#include "values/number.h"
#include "values/vars.h"

namespace orvik {

// Supplies the banner and usage text and carries outside settings into the program's variables.
// The environment takes two steps: its strings are first gathered into a plain Environment without
// touching a Cell, then the path is stored and the entries go to a hook, which must be set by then
// or they are dropped. An assignment is split into name and value, and the value's form decides
// what the variable's Cell receives.
const char kBanner[] =
    "Orvik\n"
    "Utility Creation Program\n"
    "Version 6.01 05-01-94\tLast Update: Mar 17 1995\n";

void (*g_store_environ)(const std::vector<std::string>& entries) = nullptr;

void show_usage() {
    std::fputs(kBanner, stdout);
    std::fputs(
        "\n"
        "Usage:\n"
        " Orvik \"utility\" [-options] [var=value || - || -- || file ...]\n"
        " Orvik -f filename [-options] [var=value || - || -- || file ...]\n"
        " Options:\n"
        "   Fc         --> Set FS to 'c'\n"
        "   vvar=value --> Set variable 'var' to 'value' Before Executing Utility\n"
        "   Wd         --> Delay Input Record Parsing\n"
        "   Wwfilen    --> Write Internal Form of Utility to 'filen' and halt\n",
        stdout);
    std::fflush(stdout);
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

Environment read_environment(char** envp) {
    Environment env;
    std::size_t count = 0;
    // A null envp ends both loops at once and gives an empty Environment.
    for (char** e = envp; e && *e; ++e) ++count;
    env.entries.reserve(count);
    for (char** e = envp; e && *e; ++e) {
        std::string_view s = *e;
        // The prefix alone is not enough, since '=' must follow after optional blanks: "ORVIK =
        // /lib" gives the path "/lib", while "ORVIKX=/lib" stops at X and is only listed.
        if (s.compare(0, 5, "ORVIK") == 0) {
            std::size_t i = 5;
            while (i < s.size() && is_blank(s[i])) ++i;
            if (i < s.size() && s[i] == '=') {
                ++i;
                while (i < s.size() && is_blank(s[i])) ++i;
                // An entry with nothing after '=' keeps the path an earlier one gave.
                if (i < s.size()) {
                    env.have_path = true;
                    env.path = s.substr(i);
                }
            }
        }
        env.entries.emplace_back(s);
    }
    return env;
}

void load_environment(const Environment& env) {
    if (env.have_path) cell_set_str(builtin_cell(V_ORVIK_PATH), str_static(env.path));
    if (g_store_environ) g_store_environ(env.entries);
}

static bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The value of an assignment by its form: number, /expression/, "text", text.
static void set_assignment_value(Cell* c, std::string_view v) {
    if (number_kind(v)) {
        // An integer beyond signed 32 bits is a float and keeps its value.
        const Number n = read_number(v);
        if (n.is_float)
            cell_set_float(c, n.d);
        else
            cell_set_int(c, n.i);
    } else if (v.size() >= 2 && v.front() == '/' && v.back() == '/') {
        // Requiring two characters keeps a lone "/" from serving as both delimiters; "//" gives an
        // empty expression.
        cell_set_regex(c, static_cast<uint16_t>(intern_regex(v.substr(1, v.size() - 2))));
    } else if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        cell_set_text(c, v.substr(1, v.size() - 2));
    } else {
        cell_set_text(c, v);
    }
}

bool apply_assignment(std::string_view text) {
    if (text.empty() || !is_name_start(text[0])) return false;
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    std::size_t name_end = eq;
    while (name_end > 0 && is_blank(text[name_end - 1])) --name_end;
    std::size_t val = eq + 1;
    while (val < text.size() && is_blank(text[val])) ++val;
    std::string_view name = text.substr(0, name_end);
    std::string_view value = text.substr(val);
    // The value ends at its first blank, so "x = 12 rest" assigns 12 to x.
    std::size_t blank = value.find_first_of(" \t");
    if (blank != std::string_view::npos) value = value.substr(0, blank);

    // Both lookups run with the compile-time flag off; it is restored before the error report
    // below, which may not come back here.
    bool saved = g_compile_time;
    g_compile_time = false;
    int n = global_lookup(name);
    int src = value.empty() ? 0 : global_lookup(value);
    g_compile_time = saved;
    // Lookups count from 1 and give 0 for an unknown name, so going on with 0 would ask for cell
    // -1.
    if (n == 0) report_error(E_UNUSED_COMMAND_VAR);

    Cell* c = var_cell(n - 1);
    if (value.empty()) {
        cell_set_str(c, str_empty());
    } else if (src != 0) {
        // A value that names a global variable copies that variable's present value, ahead of
        // being read as a literal.
        cell_copy_value(c, var_cell(src - 1));
    } else {
        set_assignment_value(c, value);
    }
    return true;
}

}  // namespace orvik
