// Function calls: the table of built-in handlers and the call of a built-in
// with its evaluated and deferred arguments; user functions with parameters
// bound by value or by reference, variable argument lists, the argument
// checks, return values and copy-back; and the local scopes and their Cells.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "compiler/keywords.h"
#include "compiler/utility.h"
#include "driver/diag.h"
#include "eval/builtin.h"
#include "eval/fns.h"
#include "eval/ops.h"
#include "eval/scopes.h"
#include "values/array.h"
#include "values/reference.h"
#include "values/vars.h"

namespace orvik {

BuiltinHandler g_handlers[kBuiltinCount + 1] = {};

void register_builtin(int id, BuiltinHandler handler) {
    if (id >= 1 && id <= kBuiltinCount) g_handlers[id] = handler;
}

BuiltinHandler builtin_handler(int id) {
    return id >= 1 && id <= kBuiltinCount ? g_handlers[id] : nullptr;
}

}  // namespace orvik

namespace orvik::ev {

}  // namespace orvik::ev

namespace orvik {
extern BuiltinHandler g_handlers[kBuiltinCount + 1];
}

namespace orvik::ev {

// ---- local scopes ------------------------------------------------------------------

std::vector<Scope> g_scopes;
Scope* g_scope_data = nullptr;
int g_scope_base = 0;
int g_scope_top = 0;
Cell* g_return_dest = nullptr;

void reset_local(Cell* c) {
    c->var_flag = 0;
    if (c->depth || c->array) array_clear(c);
    if (is_string_type(c->type) && c->v.s) str_unref(c->v.s);
    c->type = VT_EMPTY;
    c->v.s = nullptr;
    if (c->regex_cache) cell_drop_regex(c);
    c->owner = nullptr;
}

Cell** g_frame_slots = nullptr;
uint32_t g_frame_n = 0;

Cell* local_cell_slow(uint16_t scope, uint16_t slot) {
    int ix = g_scope_base + scope;
    if (ix >= g_scope_top) bad_local(scope, slot);
    Scope& s = g_scope_data[ix];
    if (slot >= s.n) bad_local(scope, slot);
    return s.slots[slot];
}

void bad_local(uint16_t scope, uint16_t) {
    char text[80];
    std::snprintf(text, sizeof text, "Internal Error - Misalignment Of Local List (%3d).",
                  static_cast<int>(scope));
    report_error_text(E_LOCAL_LIST_MISALIGNED, text, 4);
    __builtin_unreachable();
}

ScopeMemory g_scope_memory;
int g_scope_cap = 0;

void scope_grow() {
    g_scopes.resize(g_scopes.size() + 256);
    g_scope_data = g_scopes.data();
    g_scope_cap = static_cast<int>(g_scopes.size());
}

void* ScopeMemory::take_slow(std::size_t n) {
    for (;;) {
        if (chunk < chunks.size() && used + n <= sizes[chunk]) {
            base = chunks[chunk].get();
            size = sizes[chunk];
            void* p = base + used;
            used += n;
            return p;
        }
        if (chunk < chunks.size() && used != 0) {
            ++chunk;
            used = 0;
            continue;
        }
        std::size_t want = n > kChunk ? n : kChunk;
        if (chunk >= chunks.size()) {
            chunks.emplace_back(new unsigned char[want]);
            sizes.push_back(want);
        } else {
            // An empty chunk too small for this request: replace it.
            chunks[chunk].reset(new unsigned char[want]);
            sizes[chunk] = want;
        }
    }
}

int scope_open(uint16_t n, const StrRep* const* names) {
    native_guard();
    return scope_push(n, names);
}

void scope_close_to(int top) {
    while (g_scope_top > top) scope_pop();
}

const StrRep* const* frame_names(uint16_t frame, uint16_t* count) {
    static auto* cache = new std::vector<std::vector<const StrRep*>>();
    if (frame >= g_utility.frames.size()) return nullptr;
    if (cache->size() <= frame) cache->resize(frame + 1u);
    std::vector<const StrRep*>& v = (*cache)[frame];
    const std::vector<std::string>& names = g_utility.frames[frame];
    if (v.size() != names.size()) {
        v.clear();
        for (const std::string& n : names) v.push_back(str_static(n));
    }
    if (count) *count = static_cast<uint16_t>(v.size());
    static const StrRep* const none[1] = {nullptr};
    return v.empty() ? none : v.data();
}

// ---- built-in calls -------------------------------------------------------------------

namespace {

ValueRef* eval_deferred_argument(void* ctx, int index) {
    const Expr* e = static_cast<const Expr*>(ctx);
    ValueRef* r = ref_new();
    if (index < 0 || index >= e->n) {
        r->cell = r->base = cell_new();
        return r;
    }
    const Expr* x = e->items[index];
    if (x->fn == ev_string) {
        // What the constant's node and the move below come to: its static
        // text in a new Cell (the node's push and pop leave the count).
        vs_touch(1);
        Cell* c = cell_new();
        cell_set_str(c, x->k.str, VT_STRING);
        r->cell = r->base = c;
        return r;
    }
    Temp t;
    Val v;
    e->items[index]->fn(e->items[index], &t, v);
    vs_pop(1);  // the handler holds it from here
    if (v.cell->owner || v.cell == &g_absent) {
        r->cell = v.cell;
        r->base = v.base;
        r->subscripts = v.subscripts;
        r->pending_op = v.pending_op;
    } else {
        Cell* c = cell_new();
        move_value(c, v.cell);
        r->cell = r->base = c;
    }
    return r;
}

bool deferred_constant_text(void* ctx, int index, std::string_view* text) {
    const Expr* e = static_cast<const Expr*>(ctx);
    if (index < 0 || index >= e->n) return false;
    const Expr* x = e->items[index];
    if (x->fn != ev_string) return false;
    vs_touch(1);
    *text = x->k.str->view();
    return true;
}

// The deferred arguments that are plain constants (a line marker in front makes one
// more than a constant).
uint32_t constant_arguments(const Expr* e) {
    uint32_t bits = 0;
    for (uint32_t d = e->deferred; d; d &= d - 1) {
        unsigned i = static_cast<unsigned>(__builtin_ctz(d));
        if (i >= e->n) break;
        auto fn = e->items[i]->fn;
        if (fn == ev_string || fn == ev_int || fn == ev_float || fn == ev_char) bits |= 1u << i;
    }
    return bits;
}

[[noreturn]] void missing_handler(int id) {
    std::string text = "Bad Function Call - Internal Error. Function not available: ";
    text += builtin_name(id);
    report_error_text(E_BAD_CALL_INTERNAL, text, 4);
    __builtin_unreachable();
}

// Holds the element Cells among a call's arguments while later arguments
// and the handler run.
struct ArgHolds {
    int count = 0;
    void add(const Cell* c) {
        if (c->depth) {
            hold_push(c);
            ++count;
        }
    }
    ~ArgHolds() {
        while (count-- > 0) hold_pop();
    }
};

// Argument i of a built-in call: evaluated into v (held until the call ends),
// or, when deferred, left to the handler as an empty temporary; vr mirrors
// it. Returns 1 when it was evaluated.
__attribute__((always_inline)) inline int builtin_argument(const Expr* e, int i, bool deferred, Temp& t, Val& v,
                                                           ValueRef& vr, ArgHolds& holds) {
    int ran = 0;
    if (deferred) {
        set_temp(v, &t);
    } else {
        e->items[i]->fn(e->items[i], &t, v);
        holds.add(v.cell);
        ran = 1;
    }
    vr.cell = v.cell;
    vr.base = v.base;
    vr.subscripts = v.subscripts;
    vr.pending_op = v.pending_op;
    return ran;
}

void builtin_call(const Expr* e, Cell* dest, Val& out, Temp* t, Val* v, ValueRef* vr,
                  ValueRef** p) {
    uint16_t id = e->op;
    uint16_t n = e->n;
    bool saved_mo = g_match_operand, saved_lo = g_lookup_only;
    g_match_operand = true;
    g_lookup_only = false;
    int evaluated = 0, count = 0;
    ArgHolds holds;
    for (uint16_t i = 0; i < n; ++i) {
        p[i] = &vr[i];
        ++count;
        evaluated += builtin_argument(e, i, i < 32 && (e->deferred & (1u << i)), t[i], v[i], vr[i], holds);
        if (run_control_set()) break;
    }
    g_match_operand = saved_mo;
    g_lookup_only = saved_lo;
    if (trace_maybe()) trace_text("function_b", builtin_name(id));
    if (!run_control_set()) {
        if (id < 1 || id > kBuiltinCount) report_error(E_BAD_CALL_INTERNAL);
        BuiltinHandler h = g_handlers[id];
        if (!h) missing_handler(id);
        BuiltinArgs args;
        args.refs = p;
        args.count = count;
        args.id = id;
        args.deferred = e->deferred;
        if (e->deferred) {
            args.eval_deferred = eval_deferred_argument;
            args.deferred_text = deferred_constant_text;
            args.ctx = const_cast<Expr*>(e);
            args.constant = constant_arguments(e);
        }
        if (!dest->owner) {
            temp_clear(dest);
            args.result = dest;
        }
        Cell* res = h(args);
        if (res && res->owner) {
            out.cell = out.base = res;
            out.subscripts = 0;
            out.pending_op = 0;
        } else {
            if (res != dest) {
                temp_clear(dest);
                if (res) {
                    move_value(dest, res);
                    cell_release(res);
                }
            }
            set_temp(out, dest);
        }
    } else {
        temp_clear(dest);
        set_temp(out, dest);
    }
    for (int i = 0; i < count; ++i) release(v[i]);
    vs_pop(evaluated);
    vs_push();
}

template <int N>
void builtin_fixed(const Expr* e, Cell* dest, Val& out) {
    Temp t[N ? N : 1];
    Val v[N ? N : 1];
    ValueRef vr[N ? N : 1];
    ValueRef* p[N ? N : 1];
    builtin_call(e, dest, out, t, v, vr, p);
}

// A run_control code set while the arguments of a direct call were
// evaluated: the steps builtin_call takes then.
__attribute__((noinline, cold)) void abandon_builtin(const Expr* e, Cell* dest, Val& out, Val* v,
                                                     int count, int evaluated) {
    if (trace_maybe()) trace_text("function_b", builtin_name(e->op));
    temp_clear(dest);
    set_temp(out, dest);
    for (int i = 0; i < count; ++i) release(v[i]);
    vs_pop(evaluated);
    vs_push();
}

// A handler's result as the call's value: the caller's temporary as it is, a
// variable's own Cell by reference, anything else moved into the temporary.
inline void take_result(Cell* res, Cell* dest, Val& out) {
    if (res == dest) [[likely]] {
        set_temp(out, dest);
    } else if (res && res->owner) {
        out.cell = out.base = res;
        out.subscripts = 0;
        out.pending_op = 0;
    } else {
        temp_clear(dest);
        if (res) {
            move_value(dest, res);
            cell_release(res);
        }
        set_temp(out, dest);
    }
}

// A call of N arguments to an id in range (D: some of them are deferred,
// their constant bits kept in e->k.i when decoding): the steps of
// builtin_call unrolled, with the caller's temporary offered to the handler
// as its result Cell.
template <int N, bool D>
void builtin_direct(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    Temp t[N ? N : 1];
    Val v[N ? N : 1];
    ValueRef vr[N ? N : 1];
    ValueRef* p[N ? N : 1];
    bool saved_mo = g_match_operand, saved_lo = g_lookup_only;
    g_match_operand = true;
    g_lookup_only = false;
    ArgHolds holds;
    int evaluated = 0;
    for (int i = 0; i < N; ++i) {
        evaluated += builtin_argument(e, i, D && (e->deferred & (1u << i)), t[i], v[i], vr[i], holds);
        p[i] = &vr[i];
        if (run_control_set()) [[unlikely]] {
            g_match_operand = saved_mo;
            g_lookup_only = saved_lo;
            abandon_builtin(e, dest, out, v, i + 1, evaluated);
            return;
        }
    }
    g_match_operand = saved_mo;
    g_lookup_only = saved_lo;
    uint16_t id = e->op;
    if (trace_maybe()) [[unlikely]] trace_text("function_b", builtin_name(id));
    BuiltinHandler h = g_handlers[id];
    if (!h) [[unlikely]] missing_handler(id);
    BuiltinArgs args;
    args.refs = p;
    args.count = N;
    args.id = id;
    if constexpr (D) {
        args.deferred = e->deferred;
        args.eval_deferred = eval_deferred_argument;
        args.deferred_text = deferred_constant_text;
        args.ctx = const_cast<Expr*>(e);
        args.constant = static_cast<uint32_t>(e->k.i);
    }
    if (!dest->owner) {
        temp_clear(dest);
        args.result = dest;
    }
    take_result(h(args), dest, out);
    for (int i = 0; i < N; ++i) {
        Cell* c = v[i].cell;
        if (c->owner) {
            if (v[i].pending_op) apply_postfix(v[i]);
        } else if (c != &t[i]) {
            release(v[i]);  // the temporary t[i] is emptied as it goes
        }
    }
    if (D) {
        vs_pop(evaluated);
    } else if constexpr (N > 0) {
        vs_pop(N);
    }
    vs_push();
}

// The steps of builtin_direct<1, false> after its argument was evaluated
// (with the flags already restored), for length_direct's other cases.
__attribute__((noinline)) void builtin_finish1(const Expr* e, Cell* dest, Val& out, Temp& t, Val& v) {
    ArgHolds holds;
    holds.add(v.cell);
    ValueRef vr;
    vr.cell = v.cell;
    vr.base = v.base;
    vr.subscripts = v.subscripts;
    vr.pending_op = v.pending_op;
    ValueRef* p = &vr;
    if (run_control_set()) [[unlikely]] {
        abandon_builtin(e, dest, out, &v, 1, 1);
        return;
    }
    uint16_t id = e->op;
    if (trace_maybe()) [[unlikely]] trace_text("function_b", builtin_name(id));
    BuiltinHandler h = g_handlers[id];
    if (!h) [[unlikely]] missing_handler(id);
    BuiltinArgs args;
    args.refs = &p;
    args.count = 1;
    args.id = id;
    if (!dest->owner) {
        temp_clear(dest);
        args.result = dest;
    }
    take_result(h(args), dest, out);
    Cell* c = v.cell;
    if (c->owner) {
        if (v.pending_op) apply_postfix(v);
    } else if (c != &t) {
        release(v);
    }
    vs_pop(1);
    vs_push();
}

// length()'s result for the text c holds: its byte count (at most the
// largest 32-bit integer), built in the caller's temporary.
inline void text_length_result(const Cell* c, Cell* dest, Val& out) {
    constexpr std::size_t kMax = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    const int32_t n = static_cast<int32_t>(std::min(c->v.s->len, kMax));
    temp_clear(dest);
    dest->v.s = nullptr;
    dest->type = VT_INT;
    dest->v.i = n;
    set_temp(out, dest);
}

// length() of one argument: the length of a text is its byte count, taken
// here without building the handler's arguments; every other value, a
// pending run_control code, tracing and a missing handler take the
// general steps.
void length_direct(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    Temp t;
    Val v;
    bool saved_mo = g_match_operand, saved_lo = g_lookup_only;
    g_match_operand = true;
    g_lookup_only = false;
    e->items[0]->fn(e->items[0], &t, v);
    g_match_operand = saved_mo;
    g_lookup_only = saved_lo;
    Cell* c = v.cell;
    if (!is_string_type(c->type) || run_control_set() || dest->owner || trace_maybe() || !g_handlers[B_LENGTH])
        [[unlikely]] {
        builtin_finish1(e, dest, out, t, v);
        return;
    }
    text_length_result(c, dest, out);
    if (c->owner) {
        if (v.pending_op) apply_postfix(v);
    } else if (c != &t) {
        release(v);
    }
    vs_pop(1);
    vs_push();
}

// length(a[k]) with a global array and a global key, when the element is
// not a text (or tracing, a run_control code or a missing handler needs the
// general steps): the argument's value as ev_subscript_global1 hands it over.
__attribute__((noinline)) void length_element_rest(const Expr* e, Cell* dest, Val& out, Cell* base, Cell* elem) {
    Temp t;
    Val v;
    v.cell = elem ? elem : &g_absent;
    v.base = base;
    v.subscripts = 1;
    v.pending_op = 0;
    builtin_finish1(e, dest, out, t, v);
}

// length(a[k]) of a global array and a global key (the decoder's shape; any
// other shape met at run time takes length_direct): the element is looked
// up (and created) here as ev_subscript_global1 would, without a frame for
// the argument, and a text's length is read straight from it.
void length_element(const Expr* e, Cell* dest, Val& out) {
    const Expr* a0 = e->items[0];
    if (a0->fn != ev_subscript_global1 || g_pattern_flag || a0->items[0]->fn != ev_global) [[unlikely]]
        return length_direct(e, dest, out);
    native_guard();
    Cell* base = a0->a->k.cell;
    // The argument's push; the result then takes its place.
    vs_push();
    Cell* elem = is_named(base) ? array_element(base, &a0->items[0]->k.cell, 1) : nullptr;
    if (!elem || !elem->owner || !is_string_type(elem->type) || run_control_set() || dest->owner ||
        trace_maybe() || !g_handlers[B_LENGTH]) [[unlikely]] {
        length_element_rest(e, dest, out, base, elem);
        return;
    }
    text_length_result(elem, dest, out);
}

}  // namespace

void ev_builtin(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    switch (e->n) {
        case 0: builtin_fixed<0>(e, dest, out); return;
        case 1: builtin_fixed<1>(e, dest, out); return;
        case 2: builtin_fixed<2>(e, dest, out); return;
        case 3: builtin_fixed<3>(e, dest, out); return;
        case 4: builtin_fixed<4>(e, dest, out); return;
        default: {
            std::unique_ptr<Temp[]> t(new Temp[e->n]);
            std::unique_ptr<Val[]> v(new Val[e->n]);
            std::unique_ptr<ValueRef[]> vr(new ValueRef[e->n]);
            std::unique_ptr<ValueRef*[]> p(new ValueRef*[e->n]);
            builtin_call(e, dest, out, t.get(), v.get(), vr.get(), p.get());
        }
    }
}

EvalFn builtin_call_routine(Expr* e) {
    if (g_reference_path || e->op < 1 || e->op > kBuiltinCount) return ev_builtin;
    if (e->deferred) {
        e->k.i = static_cast<int32_t>(constant_arguments(e));
        switch (e->n) {
            case 1: return builtin_direct<1, true>;
            case 2: return builtin_direct<2, true>;
            case 3: return builtin_direct<3, true>;
            case 4: return builtin_direct<4, true>;
            default: return ev_builtin;
        }
    }
    if (e->op == B_LENGTH && e->n == 1) {
        const Expr* a0 = e->items[0];
        if (a0 && a0->fn == ev_subscript_global1 && a0->items && a0->items[0] && a0->items[0]->fn == ev_global)
            return length_element;
        return length_direct;
    }
    switch (e->n) {
        case 0: return builtin_direct<0, false>;
        case 1: return builtin_direct<1, false>;
        case 2: return builtin_direct<2, false>;
        case 3: return builtin_direct<3, false>;
        case 4: return builtin_direct<4, false>;
        default: return ev_builtin;
    }
}

// ---- user functions ---------------------------------------------------------------------

namespace {

// What a call needs of a user function, gathered at its first call.
struct FnInfo {
    std::unique_ptr<Tree> tree;
    const StrRep* const* names = nullptr;
    int params = 0;
    int fixed = 0;  // parameters before vargc and vargv
    bool varargs = false;
    uint16_t params16 = 0;
    std::size_t scope_bytes = 0;  // the scope's Cells and slot table, as ScopeMemory takes them
    std::size_t slots_at = 0;     // offset of the slot table
    const uint8_t* arrays = nullptr;  // one byte per parameter: used as an array
    std::size_t array_count = 0;
    bool plain = false;  // no variable arguments and no parameter used as an array
    // The body when it is a block: its statements and line marker.
    bool body_block = false;
    bool body_marked = false;
    uint8_t body_file = 0;
    uint16_t body_line = 0;
    const Stmt* const* body_items = nullptr;
    uint32_t body_n = 0;
};

std::vector<FnInfo>& function_infos() {
    static auto* v = new std::vector<FnInfo>();
    return *v;
}

const std::string& function_name(uint16_t f) {
    static const std::string none;
    return f < g_utility.function_names.size() ? g_utility.function_names[f] : none;
}

void run_function(uint16_t f, const FnInfo& uf, Val* args, int n, Cell* dest);

// A caller's variable passed by value whose parameter may come back as an array.
struct CopyBack {
    int slot;
    Cell* caller;
};

const FnInfo& function_info(uint16_t f) {
    auto& infos = function_infos();
    if (f < infos.size() && infos[f].tree) return infos[f];
    if (infos.size() <= f) infos.resize(g_utility.functions.size() > f ? g_utility.functions.size() : f + 1u);
    const UserFunction& uf = g_utility.functions[f];
    if (!uf.body) report_error(E_BAD_CALL_INTERNAL);
    FnInfo& info = infos[f];
    info.params = uf.param_count;
    info.params16 = static_cast<uint16_t>(uf.param_count);
    std::size_t cells = info.params16 ? info.params16 : 1;
    info.scope_bytes = (sizeof(Cell) + sizeof(Cell*)) * cells;
    info.slots_at = sizeof(Cell) * cells;
    info.varargs = uf.varargs;
    info.fixed = uf.varargs ? (info.params >= 2 ? info.params - 2 : 0) : info.params;
    info.arrays = uf.array_flags.data();
    info.array_count = uf.array_flags.size();
    uint16_t name_count = 0;
    info.names = frame_names(uf.frame, &name_count);
    if (!info.names || name_count < info.params) report_error(E_LOCAL_LIST_MISALIGNED);
    info.plain = !info.varargs;
    for (int k = 0; k < info.params; ++k)
        if (static_cast<std::size_t>(k) < info.array_count && info.arrays[k]) info.plain = false;
    info.tree = decode_action(*uf.body);
    const Stmt* root = info.tree->root;
    info.body_block = root->fn == ex_block;
    info.body_marked = root->marked;
    info.body_file = root->file;
    info.body_line = root->line;
    info.body_items = root->items;
    info.body_n = root->n;
    return info;
}

void user_call(const Expr* e, Cell* dest, Val& out, Temp* t, Val* v) {
    uint16_t f = e->op;
    const FnInfo* info = static_cast<const FnInfo*>(e->cache);
    if (!info) {
        if (f >= g_utility.functions.size()) report_error(E_BAD_CALL_INTERNAL);
        info = &function_info(f);
        e->cache = info;
    }
    if (trace_maybe()) trace_text("function_u", function_name(f));
    bool saved_mo = g_match_operand, saved_lo = g_lookup_only;
    g_match_operand = true;
    g_lookup_only = false;
    int evaluated = 0;
    {
        ArgHolds holds;
        for (uint16_t i = 0; i < e->n; ++i) {
            e->items[i]->fn(e->items[i], &t[i], v[i]);
            ++evaluated;
            holds.add(v[i].cell);
            if (run_control_set()) break;
        }
        g_match_operand = saved_mo;
        g_lookup_only = saved_lo;
        if (run_control_set()) {
            for (int i = 0; i < evaluated; ++i) release(v[i]);
            vs_pop(evaluated);
            vs_push();
            temp_clear(dest);
            set_temp(out, dest);
            return;
        }
    }
    run_function(f, *info, v, evaluated, dest);
    vs_push();
    set_temp(out, dest);
}

[[noreturn]] __attribute__((noinline, cold)) void misaligned(int count) {
    char text[80];
    std::snprintf(text, sizeof text, "Internal Error - Misalignment Of Local List (%3d).", count);
    report_error_text(E_LOCAL_LIST_MISALIGNED, text, 4);
    __builtin_unreachable();
}

// Scalars of the caller that the function turned into arrays go back.
__attribute__((noinline)) void copy_back(int sc, const CopyBack* back, int backs) {
    Scope* s = &g_scope_data[sc];
    for (int i = 0; i < backs; ++i) {
        Cell* own = &s->own[back[i].slot];
        if (own->depth) {
            Val l;
            set_temp(l, back[i].caller);
            Val r;
            set_temp(r, own);
            assign_values(0, l, r, true);
        }
    }
}

// Runs the body of a function whose scope 0 is open and bound, and closes
// the scopes it leaves; the result is in dest.
inline __attribute__((always_inline)) void run_body(const FnInfo& uf, int sc, int saved_base,
                                                      int saved_top, Cell* dest,
                                                      const CopyBack* back, int backs) {
    set_scope_base(sc);
    Cell* saved_return = g_return_dest;
    g_return_dest = dest;
    temp_clear(dest);
    // The body runs as an action; a call in a pattern gets the flag back.
    const bool saved_pattern = g_pattern_flag;
    g_pattern_flag = false;
    const Stmt* root = uf.tree->root;
    if (root->fn == ex_block) {
        // The body's braces: its statements run here.
        if (root->marked) {
            g_diag.current_line = root->line;
            g_diag.current_source = root->file;
        }
        for (uint32_t i = 0; i < root->n; ++i) {
            if (g_ctl) break;
            exec(root->items[i]);
        }
        while (g_scope_top > sc + 1) scope_pop();  // the block's own `local` scopes
    } else {
        exec(root);
    }
    g_return_dest = saved_return;
    g_pattern_flag = saved_pattern;
    g_ctl &= static_cast<uint8_t>(~(CTL_RETURN | CTL_BREAK | CTL_CONTINUE));
    if (g_scope_top - g_scope_base != 1) misaligned(g_scope_top - g_scope_base);
    if (backs) copy_back(sc, back, backs);
    while (g_scope_top > saved_top) scope_pop();
    set_scope_base(saved_base);
}

// A call of a function without variable arguments or array parameters, with
// no more arguments than parameters: the arguments are evaluated straight
// into the parameters' Cells (a named value is copied once all are
// evaluated, as binding happens after the whole list). The call node runs
// this routine directly from its second call on.
__attribute__((noinline, cold)) void trace_call(uint16_t f) { trace_text("function_u", function_name(f)); }

// A run_control code set while the arguments were evaluated: the call ends
// with an empty result.
template <int N>
__attribute__((noinline, cold)) void abandon_call(int evaluated, Val* v, Cell* own, int sc, Cell* dest,
                                                  Val& out) {
    for (int k = 0; k < evaluated; ++k)
        if (v[k].cell != &own[k]) release(v[k]);
    while (g_scope_top > sc) scope_pop();
    vs_pop(evaluated);
    vs_push();
    temp_clear(dest);
    set_temp(out, dest);
}

inline bool needs_reset(const Cell* c) {
    return is_string_type(c->type) || c->depth || c->array || c->regex_cache;
}

// Binds the evaluated arguments to the parameters' Cells: an array variable
// is passed by reference (its slot points at it), anything else is copied,
// and a caller's variable is remembered for the copy-back. Returns the
// number of copy-backs.
template <int N>
__attribute__((always_inline)) inline int bind_arguments(Val* v, Cell* own, Cell** slots, CopyBack* back) {
    int backs = 0;
    for (int i = 0; i < N; ++i) {
        Cell* ac = v[i].cell;
        if (ac == &own[i]) [[likely]] {
            // A temporary array came in: its elements take the parameter's name.
            if (ac->depth) [[unlikely]] array_set_owner(ac, ac->owner);
            continue;
        }
        if (ac->depth && v[i].subscripts == 0 && ac->owner) {
            slots[i] = ac;  // an array is passed by reference
        } else {
            copy_scalar(&own[i], ac);
            if (ac->owner && !array_is_element(ac)) back[backs++] = CopyBack{i, ac};
        }
        release(v[i]);
    }
    return backs;
}

// Runs the body with the bound scope sc as the activation's scope 0, the
// result going to dest, and leaves that scope the only one open above sc.
__attribute__((always_inline)) inline void run_bound_body(const FnInfo& uf, int sc, Cell** slots, uint32_t n,
                                                          Cell* dest, const CopyBack* back, int backs) {
    g_scope_base = sc;
    g_frame_slots = slots;
    g_frame_n = n;
    Cell* saved_return = g_return_dest;
    g_return_dest = dest;
    temp_clear(dest);
    // The body runs as an action; a call in a pattern gets the flag back.
    const bool saved_pattern = g_pattern_flag;
    g_pattern_flag = false;
    if (uf.body_block) [[likely]] {
        // The body's braces: its statements run here.
        if (uf.body_marked) {
            g_diag.current_line = uf.body_line;
            g_diag.current_source = uf.body_file;
        }
        const Stmt* const* items = uf.body_items;
        const Stmt* const* end = items + uf.body_n;
        for (; items != end; ++items) {
            if (g_ctl) break;
            exec(*items);
        }
        while (g_scope_top > sc + 1) scope_pop();  // the block's own `local` scopes
    } else {
        exec(uf.tree->root);
    }
    g_return_dest = saved_return;
    g_pattern_flag = saved_pattern;
    g_ctl &= static_cast<uint8_t>(~(CTL_RETURN | CTL_BREAK | CTL_CONTINUE));
    if (g_scope_top != sc + 1) [[unlikely]] misaligned(g_scope_top - g_scope_base);
    if (backs) copy_back(sc, back, backs);
}

// What a user call changes of its caller's state, taken on entry and given
// back: the match flags once the arguments are evaluated, the frame on return.
struct CallerState {
    bool match_operand = g_match_operand;
    bool lookup_only = g_lookup_only;
    int base = g_scope_base;
    Cell** slots = g_frame_slots;
    uint32_t n = g_frame_n;

    void restore_flags() const {
        g_match_operand = match_operand;
        g_lookup_only = lookup_only;
    }
    void restore_frame() const {
        g_scope_base = base;
        g_frame_slots = slots;
        g_frame_n = n;
    }
};

// The first steps of a user call once the caller's state is taken: the trace
// line, the flags argument evaluation runs with, and the index of the scope the
// call opens, within the depth limit.
__attribute__((always_inline)) inline int begin_user_call(const Expr* e, const CallerState& caller) {
    if (trace_maybe()) [[unlikely]] trace_call(e->op);
    g_match_operand = true;
    g_lookup_only = false;
    int sc = g_scope_top;
    if (sc >= g_scope_cap) [[unlikely]] scope_grow();
    if (sc - caller.base >= 500) [[unlikely]] stack_overflow();
    return sc;
}

template <int N>
void user_plain(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    const FnInfo& uf = *static_cast<const FnInfo*>(e->cache);
    const CallerState caller;
    // Open the parameters' scope (scope_push_at with the sizes taken at the
    // first call).
    const int sc = begin_user_call(e, caller);
    uint16_t params = uf.params16;
    Cell* own;
    {
        Scope& s = g_scope_data[sc];
        ScopeMemory& mem = g_scope_memory;
        s.mark_chunk = mem.chunk;
        s.mark_used = mem.used;
        s.n = params;
        s.names = uf.names;
        unsigned char* block = static_cast<unsigned char*>(mem.take(uf.scope_bytes));
        own = reinterpret_cast<Cell*>(block);
        Cell** slots = reinterpret_cast<Cell**>(block + uf.slots_at);
        s.own = own;
        s.slots = slots;
        for (uint16_t i = 0; i < params; ++i) {
            Cell* c = new (&own[i]) Cell();
            c->slot = kFrameSlot;
            c->in_use = 1;
            c->owner = uf.names[i];
            c->var_flag = 1;
            slots[i] = c;
        }
        g_scope_top = sc + 1;
        if (sc == caller.base) {
            g_frame_slots = slots;
            g_frame_n = params;
        }
    }

    Val v[N ? N : 1];
    {
        ArgHolds holds;
        for (int i = 0; i < N; ++i) {
            e->items[i]->fn(e->items[i], &own[i], v[i]);
            holds.add(v[i].cell);
            if (run_control_set()) [[unlikely]] {
                caller.restore_flags();
                abandon_call<N>(i + 1, v, own, sc, dest, out);
                return;
            }
        }
        caller.restore_flags();
    }
    if (N < uf.fixed && cell_truth(builtin_cell(V_ARG_CHK))) report_error(E_TOO_FEW_ARGUMENTS, function_name(e->op));
    CopyBack back[N ? N : 1];
    int backs = bind_arguments<N>(v, own, g_scope_data[sc].slots, back);
    vs_pop(N);
    run_bound_body(uf, sc, g_scope_data[sc].slots, params, dest, back, backs);

    // Close the scope (scope_pop_inner) and give the caller its own back.
    g_scope_top = sc;
    for (uint16_t i = 0; i < params; ++i)
        if (needs_reset(&own[i])) [[unlikely]] reset_local(&own[i]);
    {
        const Scope& s = g_scope_data[sc];
        g_scope_memory.release(s.mark_chunk, s.mark_used);
    }
    caller.restore_frame();
    vs_push();
    set_temp(out, dest);
}

// Closes a lean call's scope when an error unwinds through the call (an
// `execute` that returns on error): its Cells live in the call's native
// frame, so nothing may reach them once the frame is gone.
__attribute__((noinline, cold)) void lean_unwind(int sc, Cell* own, int params) {
    while (g_scope_top > sc + 1) scope_pop();
    if (g_scope_top == sc + 1) {
        g_scope_top = sc;
        if (g_scope_top <= g_scope_base) g_frame_n = 0;
    }
    for (int i = 0; i < params; ++i)
        if (needs_reset(&own[i])) reset_local(&own[i]);
}

// A call of a function with P parameters (at most six), no variable
// arguments and no parameter used as an array, given N <= P arguments: the
// steps of user_plain with the scope's Cells and slot table in this native
// frame instead of the scope memory, and the loops unrolled.
template <int N, int P>
void user_lean(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    const FnInfo& uf = *static_cast<const FnInfo*>(e->cache);
    const CallerState caller;
    const int sc = begin_user_call(e, caller);
    Cell own[P ? P : 1];
    Cell* slots[P ? P : 1];
    {
        Scope& s = g_scope_data[sc];
        s.mark_chunk = g_scope_memory.chunk;
        s.mark_used = g_scope_memory.used;
        s.n = P;
        s.names = uf.names;
        s.own = own;
        s.slots = slots;
        for (int i = 0; i < P; ++i) {
            own[i].slot = kFrameSlot;
            own[i].in_use = 1;
            own[i].owner = uf.names[i];
            own[i].var_flag = 1;
            slots[i] = &own[i];
        }
        g_scope_top = sc + 1;
        if (sc == caller.base) {
            g_frame_slots = slots;
            g_frame_n = P;
        }
    }
    struct Unwind {
        int sc;
        Cell* own;
        bool armed = true;
        ~Unwind() {
            if (armed) [[unlikely]] lean_unwind(sc, own, P);
        }
    } unwind{sc, own};

    Val v[N ? N : 1];
    {
        ArgHolds holds;
        for (int i = 0; i < N; ++i) {
            e->items[i]->fn(e->items[i], &own[i], v[i]);
            holds.add(v[i].cell);
            if (run_control_set()) [[unlikely]] {
                caller.restore_flags();
                abandon_call<N>(i + 1, v, own, sc, dest, out);
                unwind.armed = false;
                for (int k = 0; k < P; ++k)
                    if (needs_reset(&own[k])) reset_local(&own[k]);
                return;
            }
        }
        caller.restore_flags();
    }
    if (N < P && cell_truth(builtin_cell(V_ARG_CHK))) report_error(E_TOO_FEW_ARGUMENTS, function_name(e->op));
    CopyBack back[N ? N : 1];
    int backs = bind_arguments<N>(v, own, slots, back);
    if constexpr (N > 0) vs_pop(N);
    run_bound_body(uf, sc, slots, P, dest, back, backs);

    unwind.armed = false;
    g_scope_top = sc;
    for (int i = 0; i < P; ++i)
        if (needs_reset(&own[i])) [[unlikely]] reset_local(&own[i]);
    caller.restore_frame();
    vs_push();
    set_temp(out, dest);
}

// The lean routine for N arguments and the function's parameter count, or
// null when the parameters do not fit it.
template <int N>
EvalFn lean_routine(int params) {
    switch (params) {
        case 0: if constexpr (N == 0) return user_lean<N, 0>; else return nullptr;
        case 1: if constexpr (N <= 1) return user_lean<N, 1>; else return nullptr;
        case 2: if constexpr (N <= 2) return user_lean<N, 2>; else return nullptr;
        case 3: if constexpr (N <= 3) return user_lean<N, 3>; else return nullptr;
        case 4: if constexpr (N <= 4) return user_lean<N, 4>; else return nullptr;
        case 5: if constexpr (N <= 5) return user_lean<N, 5>; else return nullptr;
        case 6: return user_lean<N, 6>;
        default: return nullptr;
    }
}

template <int N>
void user_fixed(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    const FnInfo* info = static_cast<const FnInfo*>(e->cache);
    if (!info) {
        if (e->op >= g_utility.functions.size()) report_error(E_BAD_CALL_INTERNAL);
        info = &function_info(e->op);
        e->cache = info;
    }
    if (info->plain && N <= info->fixed) {
        EvalFn fn = lean_routine<N>(info->params);
        if (!fn) fn = user_plain<N>;
        const_cast<Expr*>(e)->fn = fn;
        fn(e, dest, out);
        return;
    }
    Temp t[N ? N : 1];
    Val v[N ? N : 1];
    user_call(e, dest, out, t, v);
}

}  // namespace

void ev_user(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    std::unique_ptr<Temp[]> t(new Temp[e->n ? e->n : 1]);
    std::unique_ptr<Val[]> v(new Val[e->n ? e->n : 1]);
    user_call(e, dest, out, t.get(), v.get());
}

EvalFn user_call_routine(uint16_t n) {
    if (g_reference_path) return ev_user;
    switch (n) {
        case 0: return user_fixed<0>;
        case 1: return user_fixed<1>;
        case 2: return user_fixed<2>;
        case 3: return user_fixed<3>;
        case 4: return user_fixed<4>;
        case 5: return user_fixed<5>;
        case 6: return user_fixed<6>;
        default: return ev_user;
    }
}


namespace {

void run_function(uint16_t f, const FnInfo& uf, Val* args, int n, Cell* dest) {
    native_guard();
    int params = uf.params;
    int fixed = uf.fixed;
    if (n != fixed) {
        if (n > fixed && !uf.varargs) report_error(E_TOO_MANY_ARGUMENTS, function_name(f));
        if (n < fixed && cell_truth(builtin_cell(V_ARG_CHK))) report_error(E_TOO_FEW_ARGUMENTS, function_name(f));
    }
    int saved_base = g_scope_base, saved_top = g_scope_top;
    int sc = scope_push(static_cast<uint16_t>(params), uf.names);
    Scope* s = &g_scope_data[sc];

    // Bind the fixed parameters: by reference for arrays, else by value.
    constexpr int kInline = 8;
    CopyBack back_inline[kInline];
    std::unique_ptr<CopyBack[]> back_heap;
    CopyBack* back = back_inline;
    int backs = 0;
    if (params > kInline) {
        back_heap.reset(new CopyBack[params]);
        back = back_heap.get();
    }
    int bound = n < fixed ? n : fixed;
    for (int k = 0; k < bound; ++k) {
        Val& a = args[k];
        Cell* ac = a.cell;
        bool whole = ac->depth && a.subscripts == 0;
        bool array_param = static_cast<std::size_t>(k) < uf.array_count && uf.arrays[k];
        if (!array_param && !whole) {
            if (ac->owner) {
                copy_scalar(&s->own[k], ac);
                if (!array_is_element(ac)) back[backs++] = CopyBack{k, ac};
            } else {
                move_value(&s->own[k], ac);
            }
            continue;
        }
        if (array_param && !whole && !ac->owner) report_error(E_CONSTANT_FOR_ARRAY_PARAM);
        if (ac->owner)
            s->slots[k] = ac;
        else
            array_move(&s->own[k], ac);
    }
    if (uf.varargs && n > fixed && fixed + 1 < params) {
        Cell* vargc = s->slots[fixed];
        Cell* vargv = s->slots[fixed + 1];
        cell_set_int(vargc, n - fixed);
        for (int k = fixed; k < n; ++k) {
            Cell* el = array_element_int(vargv, k - fixed + 1);
            copy_scalar(el, args[k].cell);
        }
    }
    for (int k = 0; k < n; ++k)
        if (args[k].cell->owner) release(args[k]);  // moved temporaries are empty
    vs_pop(n);

    run_body(uf, sc, saved_base, saved_top, dest, back, backs);
}

}  // namespace

}  // namespace orvik::ev
