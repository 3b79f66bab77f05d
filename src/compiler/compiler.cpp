// The public entry points of the compiler: they set up the line source and
// the compile-time state around one utility source, keep the report context
// ("Record" counts lines of the source being compiled) and finish the Utility.
#include "compiler/compiler.h"

#include "compiler/state.h"
#include "driver/diag.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {

namespace cc {
State g;
}  // namespace cc

using namespace cc;

namespace {

// Sets what compiling needs and gives the report hook back afterwards.
class CompileScope {
public:
    CompileScope() : saved_hook_(g_diag.record_count) {
        init_variables();
        g_compile_time = true;
        g_diag.record_count = source_record_count;
    }
    ~CompileScope() {
        close_source();
        g_compile_time = false;
        g_diag.record_count = saved_hook_;
    }

private:
    bool (*saved_hook_)(uint32_t&);
};

void reset_scanner_state() {
    g.current = T_END;
    g.pattern_mode = false;
    g.declaring = 0;
    g.do_pending = false;
    g.deferred = false;
    g.scan_stack.clear();
    g.nesting = 0;
}

}  // namespace

namespace {

bool filename_of_input(std::string& name) {
    Cell* c = builtin_cell(V_FILENAME);
    if (!is_string_type(c->type)) return false;
    name = std::string(c->text());
    return true;
}

}  // namespace

void reset_compile_state() {
    init_variables();
    seed_regex_constants();
    var_truncate(kBuiltinVars);
    g_string_constants.truncate(0);
    g_regex_constants.truncate(kFirstUtilityRegex);
    g_regex_compiled.resize(kFirstUtilityRegex);
    g_utility = Utility();
    g = State();
    g_diag = DiagState();
    g_diag.scanning_file = filename_of_input;
    cell_set_str(builtin_cell(V_FILENAME), str_empty());
    cell_set_int(builtin_cell(V_ORVIK_PATH), 0);
    compiler_startup();
}

void compiler_startup() {
    if (g_utility.default_action) return;
    CompileScope scope;
    reset_scanner_state();
    set_single_source("{ print $0; }");
    Assembly a;
    compile_unit(a, false, nullptr);
    g_utility.default_action = finish_action_string(a, a.write());
}

void begin_utility() {
    if (g.bases_noted) return;
    init_variables();
    g.var_base = var_count();
    g.block_base = static_cast<int>(g_utility.blocks.size());
    g.bases_noted = true;
}

void compile_utility_file(const std::string& name, const std::string& path, bool is_last,
                          std::string* bytes) {
    compiler_startup();
    begin_utility();
    CompileScope scope;
    reset_scanner_state();
    open_utility_file(name, path, false, bytes);
    compile_utility(is_last);
    if (is_last) g.completed = true;
}

void compile_utility_text(std::string_view text, bool is_last) {
    compiler_startup();
    begin_utility();
    CompileScope scope;
    reset_scanner_state();
    set_text_source(text);
    compile_utility(is_last);
    if (is_last) g.completed = true;
}

ActionString* compile_execute_text(std::deque<std::string> lines, uint16_t line, uint8_t file,
                                   uint16_t open_scopes) {
    compiler_startup();
    // The text is compiled as an action of its own: fresh compile state,
    // given back when it is done or when an error unwinds.
    struct Restore {
        State saved = g;
        bool compile_time = g_compile_time;
        bool (*hook)(uint32_t&) = g_diag.record_count;
        ~Restore() {
            close_source();
            g = std::move(saved);
            g_compile_time = compile_time;
            g_diag.record_count = hook;
        }
    } restore;
    g = State();
    // Scopes the text opens are numbered after those open where it runs;
    // those belong to the caller and are found through the run-time lookup.
    g.scope_depth = open_scopes;
    g.scope_frames.assign(open_scopes, -1);
    g_compile_time = true;
    int var_base = var_count();
    int block_base = static_cast<int>(g_utility.blocks.size());
    set_list_source(std::move(lines), line, file);
    read_utility_line();
    Assembly a;
    compile_unit(a, false, nullptr);
    ActionString* text = finish_action_string(a, a.write());
    if (g_regex_compiled.size() < g_regex_constants.size())
        g_regex_compiled.resize(g_regex_constants.size(), nullptr);
    if (!g_utility.functions.empty()) link_added(text, var_base, block_base);
    return text;
}

void complete_utility() {
    if (g.completed) return;
    compiler_startup();
    begin_utility();
    CompileScope scope;
    reset_scanner_state();
    // An empty text finishes the lists without compiling anything.
    set_text_source("");
    compile_utility(true);
    g.completed = true;
}

}  // namespace orvik
