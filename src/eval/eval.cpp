// The executor's entry points: decoded trees kept by their ActionString or
// pattern string, running actions and patterns, GROUP matching, the control
// code and exit status, the state `execute` saves, the hooks installed into
// the values and regex libraries (the names {name} refers to among them), and
// the built-ins that look into the variable table (pd_sym, ud_sym, e_type).
#include "eval/eval.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "compiler/keywords.h"
#include "compiler/utility.h"
#include "driver/diag.h"
#include "eval/builtin.h"
#include "eval/fns.h"
#include "eval/match.h"
#include "eval/scopes.h"
#include "values/array.h"
#include "values/vars.h"

namespace orvik {

namespace {

using ev::Tree;

// The slot holds the tree as a plain void pointer, so this cast must name the same type that
// decode_into stored.
void drop_tree(void* t) { delete static_cast<Tree*>(t); }

// The string keeps its tree (DecodedTree): a run after the first finds it
// with one load, and it is freed with the string.
template <typename Decode>
__attribute__((noinline)) const Tree* decode_into(const DecodedTree& slot, Decode decode) {
    // Ownership passes from the decoder's smart pointer to the slot. The slot is filled only once
    // decode has returned, so a decode that ends in an error leaves it empty.
    Tree* t = decode().release();
    slot.set(t, drop_tree);
    return t;
}

inline const Tree* action_tree(const ActionString& a) {
    if (const void* t = a.tree.get()) [[likely]]
        return static_cast<const Tree*>(t);
    return decode_into(a.tree, [&] { return ev::decode_action(a); });
}

inline const Tree* pattern_tree(const PatternString& p) {
    if (const void* t = p.tree.get()) [[likely]]
        return static_cast<const Tree*>(t);
    return decode_into(p.tree, [&] { return ev::decode_pattern(p.data(), p.size()); });
}

// Uses a slot of its own, apart from action_tree's: callers here read the tree's expr, while those
// of action_tree read its root.
const Tree* value_tree(const ActionString& a) {
    if (const void* t = a.value_tree.get()) return static_cast<const Tree*>(t);
    return decode_into(a.value_tree, [&] { return ev::decode_value(a); });
}

int g_exit_status = 0;
bool g_initialized = false;

// ---- names for {name} in expression texts and for pd_sym/ud_sym by name -------

bool runtime_local_lookup(std::string_view name, LocalHit* hit) {
    // Searches from the innermost open scope outwards, so an inner local hides an outer one of the
    // same name, and stops at the base. Scopes are reported counting from 1 at the base: with base
    // 2 and top 5, a hit at index 4 gives scope 3.
    for (int ix = ev::g_scope_top - 1; ix >= ev::g_scope_base; --ix) {
        const ev::Scope& s = ev::g_scope_data[ix];
        for (uint16_t k = 0; k < s.n; ++k) {
            if (s.names[k] && s.names[k]->view() == name) {
                if (hit) {
                    hit->scope = static_cast<uint16_t>(ix - ev::g_scope_base + 1);
                    hit->slot = k;
                    hit->cell = s.slots[k];
                }
                return true;
            }
        }
    }
    return false;
}

// Locals hide globals. global_lookup answers with a number counted from 1, 0 meaning unknown,
// hence the n - 1.
Cell* named_variable(std::string_view name) {
    LocalHit hit;
    if (runtime_local_lookup(name, &hit)) return hit.cell;
    int n = global_lookup(name);
    return n ? var_cell(n - 1) : nullptr;
}

class ExecutorNames : public NameSource {
public:
    bool variable_text(std::string_view name, std::string& text) override {
        Cell* c = named_variable(name);
        if (!c) return false;
        std::string scratch;
        text.assign(cell_to_text(c, scratch));
        return true;
    }
    bool variable_integer(std::string_view name, long long& value) override {
        Cell* c = named_variable(name);
        if (!c) return false;
        value = cell_to_int(c);
        return true;
    }
    bool field_text(long long number, std::string& text) override {
        // Tested before the cast, which would otherwise turn a large number into some other
        // field's.
        if (number < 0 || number > INT32_MAX) return false;
        std::string scratch;
        text.assign(cell_to_text(field_cell(static_cast<int32_t>(number)), scratch));
        return true;
    }
};

// ---- pd_sym, ud_sym, e_type ------------------------------------------------------------

Cell* empty_text_result() {
    Cell* c = cell_new();
    cell_set_str(c, str_empty());
    return c;
}

// Serves both built-ins, told apart by args.id. With two arguments the first is a number and the
// symbol's name is stored in the second; with one, the argument is the name. A hit returns the
// symbol's own Cell, a miss a fresh empty text.
Cell* bi_sym(BuiltinArgs& args) {
    bool predefined = args.id == B_PD_SYM;
    if (args.count >= 2) {
        Cell* var = args.cell(1);
        // Cleared first, so a number that finds no symbol leaves an empty name behind.
        cell_set_str(var, str_empty());
        const StrRep* name = nullptr;
        int n = cell_to_int(args.cell(0));
        Cell* found = predefined ? pd_sym_number(n, &name) : ud_sym_number(n, &name);
        if (found && name) {
            cell_set_str(var, const_cast<StrRep*>(name));
            // By number, NF is recognised only after the lookup; the hook still runs before the
            // Cell is handed back to be read.
            if (found == builtin_cell(V_NF) && g_before_nf) g_before_nf();
        }
        if (var->owner) ev::after_store(var);
        return found ? found : empty_text_result();
    }
    if (args.count < 1) return empty_text_result();
    std::string scratch;
    std::string name(cell_to_text(args.cell(0), scratch));
    if (name == "NF" && g_before_nf) g_before_nf();
    Cell* found = predefined ? pd_sym_name(name) : ud_sym_name(name);
    return found ? found : empty_text_result();
}

Cell* bi_e_type(BuiltinArgs& args) {
    Cell* c = cell_new();
    cell_set_int(c, args.count >= 1 ? e_type_of(args.cell(0)) : 0);
    return c;
}

void ensure_init() {
    if (!g_initialized) eval_init();
}

}  // namespace

void eval_init() {
    if (g_initialized) return;
    // Set before the work below, so that a nested call returns at once.
    g_initialized = true;
    init_variables();
    g_apply_postfix = [](ValueRef* r) {
        // apply_postfix clears pending_op only in this copy. The caller's ValueRef is cleared
        // separately, or the same increment could be applied twice.
        ev::Val v{r->cell, r->base, r->pending_op, r->subscripts};
        ev::apply_postfix(v);
        r->pending_op = 0;
    };
    g_array_held_cells = ev::report_held;
    // A lookup that was installed earlier stays in place.
    if (!g_local_lookup) g_local_lookup = runtime_local_lookup;
    static ExecutorNames names;
    set_name_source(&names);
    ev::g_trace_cell = builtin_cell(V_TRACE);
    register_builtin(B_PD_SYM, bi_sym);
    register_builtin(B_UD_SYM, bi_sym);
    register_builtin(B_E_TYPE, bi_e_type);
    register_builtin(B_ROTATE, bi_rotate);
}

// ---- running -----------------------------------------------------------------------------

void run_action(const ActionString& action) {
    ensure_init();
    ev::native_enter();
    const Tree* t = action_tree(action);
    ev::run_statements(t->root);
    // break, continue and return end where they are; only a control code stays.
    ev::g_ctl &= ev::CTL_RUN;
    // Elements deleted while the action held them are freed now that it is done.
    array_reclaim();
}

namespace {
// Blocks and sequences count as empty when all their statements do, at any depth; one with no
// statements passes too. Any other kind of statement counts as doing something.
bool stmt_does_nothing(const ev::Stmt* s) {
    if (s->kind == ev::SK::EMPTY) return true;
    if (s->kind != ev::SK::BLOCK && s->kind != ev::SK::SEQ) return false;
    for (uint32_t i = 0; i < s->n; ++i)
        if (!stmt_does_nothing(s->items[i])) return false;
    return true;
}
}  // namespace

bool action_does_nothing(const ActionString& action) {
    ensure_init();
    return stmt_does_nothing(action_tree(action)->root);
}

bool eval_pattern(const PatternString& pattern) {
    ensure_init();
    ev::native_enter();
    const Tree* t = pattern_tree(pattern);
    // A pattern that is a single regular expression is matched directly, without evaluating a
    // node. No line node runs on this route, so the position for diagnostics is set by hand.
    if (t->lone_regex >= 0) {
        if (t->lone_marked) {
            g_diag.current_line = t->lone_line;
            g_diag.current_source = t->lone_file;
        }
        return ev::match_record_constant(static_cast<uint16_t>(t->lone_regex));
    }
    // While this is set, regular expressions met as operands are matched against the record
    // instead of standing for themselves.
    ev::g_pattern_flag = true;
    ev::Temp d;
    ev::Val v;
    ev::take_node(t->expr, &d, v);
    // The truth is read before release and array_reclaim, since the value may be a Cell that they
    // change or free.
    bool r = cell_truth(v.cell);
    ev::g_pattern_flag = false;
    ev::release(v);
    array_reclaim();
    return r;
}

int match_group_pattern(GroupDescriptor& group) {
    ensure_init();
    ev::native_enter();
    // Members are evaluated only when there is no automaton yet; later calls reuse it, even if
    // variables used in the members have changed since.
    if (!group.compiled || !group.automaton) {
        std::vector<ExpressionText> list;
        for (const GroupMember& m : group.members) {
            if (!m.expression) continue;
            const Tree* t = value_tree(*m.expression);
            ev::Temp d;
            ev::Val v;
            {
                // With the pattern flag off, a member that is a regular expression yields its own
                // text rather than the result of matching it against the record.
                ev::PatternFlag action(false);
                ev::take_node(t->expr, &d, v);
            }
            // An array adds each element as a separate pattern under the member's one number: if
            // member 2 is an array of three, a match by any of them sets NG to 2.
            if (ev::whole_array(v)) {
                struct Ctx {
                    std::vector<ExpressionText>* list;
                    uint32_t accept;
                } ctx{&list, m.number};
                array_walk(
                    v.cell,
                    [](Cell* e, void* p) {
                        Ctx* c = static_cast<Ctx*>(p);
                        std::string scratch;
                        c->list->push_back({std::string(cell_to_text(e, scratch)), c->accept});
                    },
                    &ctx);
            } else {
                std::string scratch;
                list.push_back({std::string(cell_to_text(v.cell, scratch)), m.number});
            }
            ev::release(v);
        }
        ListSupplier supplier(list);
        CompiledRegex* re = compile_regex_list(supplier);
        // The error does not return, so the group stays unmarked and a later call would compile it
        // again.
        if (!re) report_error(E_BAD_REGEX);
        retain_regex(re);
        group.automaton = re;
        group.compiled = true;
        // The executor's table of the lists it built, one per group, so that
        // they stay reachable as long as the program runs (resetre releases
        // them through the group).
        static auto* built = new std::unordered_map<const GroupDescriptor*, CompiledRegex*>();
        (*built)[&group] = re;
    }
    Cell* rec = field_cell(0);
    std::string scratch;
    std::string_view text = cell_to_text(rec, scratch);
    MatchResult m;
    bool ok = ev::regex_search(group.automaton, text, m);
    // Without a match NG becomes 0, but the last match is left as it was.
    int ng = ok ? static_cast<int>(m.accept) : 0;
    cell_set_int(builtin_cell(V_NG), ng);
    if (ok) ev::set_last_match(m, text, true);
    return ng;
}

// ---- control -----------------------------------------------------------------------------

void set_run_control(int code) { ev::set_run_code(static_cast<uint8_t>(code)); }
int exit_status() { return g_exit_status; }
void set_exit_status(int status) { g_exit_status = status; }

// ---- execute -------------------------------------------------------------------------------

EvalState save_eval_state() {
    EvalState s;
    // Copies just the RunState part; the scope and held counts are recorded separately because
    // restoring them means closing and releasing things.
    static_cast<ev::RunState&>(s) = ev::g_run;
    s.scope_base = ev::g_scope_base;
    s.scope_top = ev::g_scope_top;
    s.held = ev::held_count();
    return s;
}

void restore_eval_state(const EvalState& s) {
    // Scopes are closed and held Cells dropped first. g_run is assigned last, so whatever those
    // steps change in it is overwritten by the saved state.
    ev::scope_close_to(s.scope_top);
    ev::set_scope_base(s.scope_base);
    ev::held_truncate(s.held);
    ev::g_run = s;
}

// Unlike run_action, this neither masks g_ctl nor reclaims deleted elements: the surrounding
// action is still running and may need both. The tree is freed on return.
void run_text(const ActionString& text) {
    ensure_init();
    auto t = ev::decode_action(text);
    ev::run_statements(t->root);
}

void eval_text(const ActionString& text, Cell* result, Cell** named) {
    ensure_init();
    auto t = ev::decode_value(text);
    // The text may be run from within a pattern; its regular expressions must still be values, not
    // matches against the record.
    ev::g_pattern_flag = false;
    ev::Temp d;
    ev::Val v;
    ev::take_node(t->expr, &d, v);
    // Null tells the caller that the value is in result; otherwise result is left untouched.
    if (named) *named = nullptr;
    if (v.cell->owner && named) {
        *named = v.cell;
    } else if (v.cell == &d) {
        // The temporary belongs to this call, so its content can be moved; any other Cell is
        // copied, as it lives on elsewhere.
        ev::move_value(result, &d);
    } else {
        ev::copy_scalar(result, v.cell);
    }
    ev::release(v);
}

}  // namespace orvik
