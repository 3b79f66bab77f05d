// The structure of a Utility: the line loop that divides the text into
// patterns, ranges, GROUP lists, special actions, function definitions,
// include directives and comments, compiles each pattern and action, and
// files the results in the Utility's tables.
#include <algorithm>

#include "compiler/state.h"
#include "driver/diag.h"
#include "platform/search.h"
#include "values/cell.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik::cc {

namespace {

// A line end or the end of the input settles that the latest pattern has no action, so a `{` on
// the next line becomes an entry of its own. Entries without a start, which are groups and bare
// actions, are left alone.
void give_default_action() {
    if (g.entry && g.entry->start && !g.entry->action) g.entry->action = g_utility.default_action;
}

// g.declaring is the 1-based number of the next name, so 1 fills slot 0. A slot already in use is
// overwritten and the vector does not shrink here, so g.declaring, not its size, tells how many
// names count.
void declare_name(const char* name) {
    std::size_t slot = static_cast<std::size_t>(g.declaring - 1);
    if (slot >= kMaxLocalNames) report_error(E_TOO_MANY_PARAMETERS);
    if (g.local_names.size() <= slot) g.local_names.resize(slot + 1);
    g.local_names[slot] = name;
    ++g.declaring;
}

// The header `function name(params)`; the current token is `function`.
void define_function() {
    if (g_utility.functions.size() >= kMaxFunctions) report_error(E_TOO_MANY_FUNCTIONS);
    if (g_utility.frames.size() >= kMaxFrames) report_error(E_TOO_MANY_PARAMETERS);
    // With declaring at 1, scanning the function's name leaves it in local_names[0], where it is
    // read below. The second assignment lets the first parameter take over slot 0.
    g.declaring = 1;
    next_token(false);
    if (g.current != T_LOCAL) report_error(E_FUNCTION_NAME_EXPECTED);
    g.declaring = 1;  // the name is no parameter
    std::string name = g.local_names[0];
    auto& names = g_utility.function_names;
    if (std::find(names.begin(), names.end(), name) != names.end()) report_error(E_FUNCTION_REDEFINED);
    // The name and the empty UserFunction are added together, so current_function is a valid index
    // into both tables.
    names.push_back(name);
    g_utility.functions.emplace_back();
    g.current_function = static_cast<int>(g_utility.functions.size() - 1);

    g.ellipsis_allowed = true;
    g.pattern_mode = false;
    next_token(false);
    if (g.current != T_LPAREN) report_error(E_FUNCTION_NO_PARAMS);
    next_token(false);
    bool varargs = false;
    if (g.current != T_RPAREN) {
        for (;;) {
            if (g.current == T_LOCAL) {
                next_token(false);
                if (g.current == T_COMMA) {
                    // After a comma the loop goes round without accepting `)`, so `f(a,)` ends in
                    // E_PARAM_UNEXPECTED, while `f()` does not enter the loop at all.
                    next_token(false);
                    continue;
                }
                if (g.current == T_RPAREN) break;
                report_error(E_PARAM_NAME_UNEXPECTED_NEXT);
            }
            if (g.current == T_ELLIPSIS) {
                // The ellipsis must come last and takes two slots. For `f(a, ...)`, a is in slot
                // 0, vargc in 1 and vargv in 2; declaring ends at 4, so n below is 3.
                varargs = true;
                declare_name("vargc");
                declare_name("vargv");
                next_token(false);
                if (g.current != T_RPAREN) report_error(E_PARAMS_NO_RPAREN);
                break;
            }
            report_error(E_PARAM_UNEXPECTED);
        }
    }
    g.pattern_mode = true;
    g.ellipsis_allowed = false;

    std::size_t n = static_cast<std::size_t>(g.declaring - 1);
    UserFunction& f = g_utility.functions[g.current_function];
    f.param_count = static_cast<uint16_t>(n);
    f.varargs = varargs;
    f.array_flags.assign(n + 1, 0);
    f.frame = static_cast<uint16_t>(g_utility.frames.size());
    // Only the first n names belong to this frame. The vector can still hold older ones: after
    // `f()` slot 0 contains the function's own name.
    g_utility.frames.emplace_back(g.local_names.begin(),
                                  g.local_names.begin() + static_cast<std::ptrdiff_t>(n));
    if (g.scope_frames.size() <= static_cast<std::size_t>(g.scope_depth))
        g.scope_frames.resize(g.scope_depth + 1, -1);
    // The parameter frame is entered for the current scope, and the body is then compiled one
    // level deeper. pattern_item takes the level back after the body.
    g.scope_frames[g.scope_depth] = f.frame;
    ++g.scope_depth;
    g.declaring = 0;
}

// Turns the pending GROUP run into a single entry. Callers run this before adding an entry of
// their own, which keeps the patterns in text order.
void close_group() {
    if (g.group_members.empty()) return;
    GroupDescriptor gd;
    gd.members = std::move(g.group_members);
    gd.actions = std::move(g.group_actions);
    g.group_members.clear();
    g.group_actions.clear();
    // A null action means sharing that of a later member, and the last member has none after it.
    // If only the second of three has an action, the list becomes null, that action,
    // default_action.
    if (!gd.actions.back()) gd.actions.back() = g_utility.default_action;
    if (g_utility.patterns.size() >= kMaxTableEntries) report_error(E_NO_MEMORY);
    PatternEntry e;
    e.group = g_utility.own(std::move(gd));
    g_utility.patterns.push_back(e);
    // Adding at the end of a deque leaves pointers to its elements valid, so g.entry outlives
    // later additions.
    g.entry = &g_utility.patterns.back();
}

ActionString* compile_action() {
    Assembly a;
    compile_unit(a, false, nullptr);
    return finish_action_string(a, a.write());
}

PatternString* compile_pattern_string() {
    Assembly a;
    std::size_t len = compile_unit(a, true, nullptr);
    PatternString p(a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(len));
    p.push_back(0);
    return g_utility.own(std::move(p));
}

// The next non-blank character, left unread.
int peek_char() {
    int c = get_char(true);
    unget_char(c);
    return c;
}

// `#include "name"` or `#include <name>` on the whole current line.
bool include_directive(std::string& name, bool& search) {
    const std::string& l = g.line;
    std::size_t i = 0;
    auto blanks = [&] {
        while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
    };
    blanks();
    // The test starts at the beginning of the line, not at the `#` just read, so `#include` after
    // other text on a line is a plain comment.
    if (i >= l.size() || l[i] != '#') return false;
    ++i;
    blanks();
    if (l.compare(i, 7, "include") != 0) return false;
    i += 7;
    std::size_t before = i;
    blanks();
    // At least one blank must follow the word: `#include"a"` is no directive.
    if (i == before || i >= l.size()) return false;
    char close;
    if (l[i] == '<') close = '>';
    else if (l[i] == '"') close = '"';
    else return false;
    std::size_t start = ++i;
    while (i < l.size() && l[i] != close && l[i] != '\n') ++i;
    // An unclosed or empty name is no directive either. In `#include "lib"` start is 10 and i
    // stops at 13, giving three characters; text after the closing mark is ignored.
    if (i >= l.size() || l[i] != close || i == start) return false;
    name.assign(l, start, i - start);
    search = close == '>';
    return true;
}

std::string search_path() {
    Cell* p = builtin_cell(V_ORVIK_PATH);
    if (!is_string_type(p->type)) return {};
    return std::string(p->text());
}

void open_include(const std::string& name, bool search) {
    std::string path = name;
    // Only the `<name>` form is looked up along the search path; a quoted name is opened as
    // written.
    if (search) {
        path = find_file(name, search_path());
        if (path.empty()) report_error(E_FILE_NOT_FOUND, name);
    }
    open_utility_file(name, path, true);
    read_utility_line();
}

std::vector<ActionString*>& special_list(int kind) {
    switch (kind) {
        case T_BEGIN: return g_utility.begin_actions;
        case T_END_PATTERN: return g_utility.end_actions;
        case T_INITIAL: return g_utility.initial_actions;
        case T_FINAL: return g_utility.final_actions;
        default: return g_utility.nomatch_actions;
    }
}

// A pattern item; the first character is back in the line.
void pattern_item() {
    Assembly a;
    bool group = false;
    std::size_t len = compile_unit(a, true, &group);
    // The line marker, a T_LINE code with three operand bytes, fills indexes 0 to 3, so index 4
    // holds the first real token. A keyword there selects the special handling below; GROUP is
    // reported by the flag because its code was removed.
    int kind = group ? int{T_GROUP} : (a.bytes.size() > 4 ? int{a.bytes[4]} : int{T_END});
    int next = peek_char();
    if (group) {
        GroupMember m;
        // Numbers restart at 1 with each run, since close_group empties the list.
        m.number = static_cast<uint16_t>(g.group_members.size() + 1);
        m.expression = finish_action_string(a, len);
        g.group_members.push_back(m);
    }
    if (kind == T_FUNCTION) {
        g.in_function = true;
        // The body's `{` may stand on the line after the header.
        if (next == '\n') {
            get_char(true);
            read_utility_line();
            next = peek_char();
        }
    }
    // Anything but another GROUP pattern ends the run, so its entry is filed ahead of this item.
    if (!group) close_group();
    bool special = kind == T_BEGIN || kind == T_END_PATTERN || kind == T_INITIAL ||
                   kind == T_FINAL || kind == T_NOMATCH || kind == T_FUNCTION;
    if (special || group) {
        ActionString* act = nullptr;
        if (next == '{') {
            act = compile_action();
            if (kind == T_FUNCTION) --g.scope_depth;
            if (g.scope_depth != 0) report_error(E_INTERNAL_2);
        } else if (!group) {
            report_error(E_PATTERN_NEEDS_ACTION);
        }
        if (group) {
            g.group_actions.push_back(act);
        } else if (kind == T_FUNCTION) {
            g_utility.functions[g.current_function].body = act;
            g.in_function = false;
            g.current_function = -1;
        } else {
            std::vector<ActionString*>& list = special_list(kind);
            if (list.size() >= kMaxTableEntries) report_error(E_NO_MEMORY);
            list.push_back(act);
        }
        return;
    }
    if (g_utility.patterns.size() >= kMaxTableEntries) report_error(E_NO_MEMORY);
    PatternString p(a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(len));
    p.push_back(0);
    PatternEntry e;
    e.start = g_utility.own(std::move(p));
    g_utility.patterns.push_back(e);
    g.entry = &g_utility.patterns.back();
}

void action_item() {
    close_group();
    unget_char('{');
    ActionString* act = compile_action();
    if (g.scope_depth != 0) report_error(E_INTERNAL_3);
    // An action joins the latest entry only if that is a pattern still without one. In `/x/ { a }
    // { b }` the second action gets its own entry, as does one after a group.
    if (!g.entry || g.entry->action || g.entry->group) {
        if (g_utility.patterns.size() >= kMaxTableEntries) report_error(E_NO_MEMORY);
        PatternEntry e;
        e.action = act;
        g_utility.patterns.push_back(e);
        g.entry = &g_utility.patterns.back();
    } else {
        g.entry->action = act;
    }
}

void stop_pattern_item() {
    // A comma needs a pattern before it; a bare action or a group entry has no start. In `a, b, c`
    // the second comma finds stop already set.
    if (!g.entry || !g.entry->start) report_error(E_STOP_WITHOUT_START);
    if (g.entry->stop) report_error(E_SECOND_STOP);
    g.entry->stop = compile_pattern_string();
}

}  // namespace

std::size_t compile_unit(Assembly& a, bool pattern, bool* group) {
    g.out = &a;
    a.bytes.clear();
    a.closed.clear();
    a.token_start = 0;
    a.token_closed = false;
    g.pattern_mode = pattern;
    g.pattern_nesting = 0;
    write_line_marker();
    next_token(true);
    if (pattern) {
        int t = g.current;
        if (t == T_BEGIN || t == T_END_PATTERN || t == T_INITIAL || t == T_FINAL || t == T_NOMATCH) {
            // the keyword alone
        } else if (t == T_FUNCTION) {
            define_function();
        } else {
            if (t == T_GROUP) {
                // T_GROUP may not appear in a finished string, so its code is taken out and the
                // expression follows the line marker directly.
                drop_last_byte();
                if (group) *group = true;
                next_token(true);
            }
            compile_assignment();
            t = g.current;
            if (t != T_COMMA && t != T_LBRACE && t != T_END && t != T_LINE) report_error(E_PATTERN_BAD_END);
            g.scan_stack.clear();
        }
    } else {
        compile_statement(true);
    }
    put_byte(T_END);
    g.pattern_mode = false;
    return a.write();
}

void compile_utility(bool is_last) {
    if (g.mode != SourceMode::Single) read_utility_line();
    for (;;) {
        int c = get_char(true);
        if (c == 0) break;
        switch (c) {
            case '\n':
                read_utility_line();
                give_default_action();
                break;
            case '#': {
                std::string name;
                bool search = false;
                if (include_directive(name, search)) open_include(name, search);
                else read_utility_line();
                break;
            }
            case '{':
                action_item();
                break;
            case ',':
                stop_pattern_item();
                break;
            default:
                unget_char(c);
                pattern_item();
                break;
        }
    }
    give_default_action();
    if (is_last) {
        // A GROUP run still open at the end of one source is carried into the next, so it is
        // closed only after the last.
        close_group();
        // The constant tables take their entries as they are interned; only
        // the compiled forms must cover every regular-expression constant.
        if (g_regex_compiled.size() < g_regex_constants.size())
            g_regex_compiled.resize(g_regex_constants.size(), nullptr);
        if (!g_utility.functions.empty()) link_utility(g.var_base, g.block_base);
    }
}

}  // namespace orvik::cc
