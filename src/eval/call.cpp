// Function calls: the table of built-in handlers and the call of a built-in
// with its evaluated and deferred arguments; user functions with parameters
// bound by value or by reference, variable argument lists, the argument
// checks, return values and copy-back; and the local scopes and their Cells.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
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

// ---- local scopes ------------------------------------------------------------------

std::vector<Scope> g_scopes;
Scope* g_scope_data = nullptr;
int g_scope_base = 0;
int g_scope_top = 0;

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
    if (x->kind == XK::STRING) {
        // What the constant's node and the move below come to: its static
        // text in a new Cell (the node's push and pop leave the count).
        vs_room(1);
        Cell* c = cell_new();
        cell_set_str(c, x->k.str, VT_STRING);
        r->cell = r->base = c;
        return r;
    }
    Temp t;
    Val v;
    take_node(e->items[index], &t, v);  // the handler holds it from here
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
    if (x->kind != XK::STRING) return false;
    vs_room(1);  // the constant's push and take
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
        XK k = e->items[i]->kind;
        if (k == XK::STRING || k == XK::INT || k == XK::FLOAT || k == XK::CHAR) bits |= 1u << i;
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

inline void mirror(ValueRef& r, const Val& v) {
    r.cell = v.cell;
    r.base = v.base;
    r.subscripts = v.subscripts;
    r.pending_op = v.pending_op;
}

// Where a built-in call's arguments live: in the routine's native frame for
// a count known when decoding (N >= 0), else on the heap (N < 0).
template <int N>
struct BuiltinFrame {
    static constexpr int kSize = N > 0 ? N : 1;
    Temp t[kSize];
    Val v[kSize];
    ValueRef vr[kSize];
    ValueRef* p[kSize];
    explicit BuiltinFrame(int) {}
    static constexpr int count(int) { return N; }
};
template <>
struct BuiltinFrame<-1> {
    std::unique_ptr<Temp[]> t;
    std::unique_ptr<Val[]> v;
    std::unique_ptr<ValueRef[]> vr;
    std::unique_ptr<ValueRef*[]> p;
    explicit BuiltinFrame(int n)
        : t(new Temp[n]), v(new Val[n]), vr(new ValueRef[n]), p(new ValueRef*[n]) {}
    static int count(int n) { return n; }
};

// What the one built-in call routine adds for the calls that take a shortcut.
enum class Shortcut {
    none,
    text_length,  // length() of a text: its byte count without the handler
    given_first,  // argument 0 was evaluated by the caller (pushed, in frame.v[0])
};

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

// Whether length() may give the byte count of the text in c itself: nothing
// pending, no trace line to write, and a handler the general steps would find.
inline bool length_of_text(const Cell* c, const Cell* dest) {
    return is_string_type(c->type) && !run_control_set() && !dest->owner && !trace_maybe() && g_handlers[B_LENGTH];
}

// Runs the handler of the call's built-in on its arguments, with the
// caller's temporary offered as the result Cell (D: the node may have
// deferred arguments).
template <bool D>
__attribute__((always_inline)) inline void call_handler(const Expr* e, Cell* dest, Val& out, ValueRef* const* refs,
                                                        int count) {
    const uint16_t id = e->op;
    if (id < 1 || id > kBuiltinCount) [[unlikely]] report_error(E_BAD_CALL_INTERNAL);
    BuiltinHandler h = g_handlers[id];
    if (!h) [[unlikely]] missing_handler(id);
    BuiltinArgs args;
    args.refs = refs;
    args.count = count;
    args.id = id;
    if (D && e->deferred) {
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
}

// The call of a built-in: the arguments are evaluated in order (a deferred
// one is left to the handler as an empty temporary; D: the node may have
// deferred arguments), each element among them held, then the handler runs
// with the caller's temporary offered as its result Cell. A run_control code
// set by an argument ends the call with an empty value. The arguments are
// released afterwards; each evaluated one was one item on the value stack,
// and the call leaves its result as one.
template <int N, bool D, Shortcut S = Shortcut::none>
void builtin_run(const Expr* e, Cell* dest, Val& out, BuiltinFrame<N>& f) {
    const int n = f.count(e->n);
    int evaluated = 0, count = 0;
    ArgHolds holds;
    {
        ArgumentFlags flags;
        for (int i = 0; i < n; ++i) {
            f.p[i] = &f.vr[i];
            ++count;
            if (S == Shortcut::given_first && i == 0) {
                holds.add(f.v[0].cell);
                ++evaluated;
            } else if (D && i < 32 && (e->deferred & (1u << i))) {
                set_temp(f.v[i], &f.t[i]);
            } else {
                eval_node(e->items[i], &f.t[i], f.v[i]);
                holds.add(f.v[i].cell);
                ++evaluated;
            }
            mirror(f.vr[i], f.v[i]);
            if (run_control_set()) [[unlikely]] break;
        }
    }
    if (S == Shortcut::text_length && length_of_text(f.v[0].cell, dest)) [[likely]] {
        text_length_result(f.v[0].cell, dest, out);
    } else {
        if (trace_maybe()) [[unlikely]] trace_text("function_b", builtin_name(e->op));
        if (run_control_set()) [[unlikely]] {
            temp_clear(dest);
            set_temp(out, dest);
        } else {
            call_handler<D>(e, dest, out, &f.p[0], count);
        }
    }
    // A frame temporary is emptied by its own destructor.
    for (int i = 0; i < count; ++i) {
        Val& v = f.v[i];
        if (v.cell->owner) {
            if (v.pending_op) apply_postfix(v);
        } else if (v.cell != &f.t[i]) {
            release(v);
        }
    }
    operands_replaced(evaluated);
}

// A call of N arguments (N < 0: any count).
template <int N, bool D, Shortcut S = Shortcut::none>
void builtin_fixed(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    BuiltinFrame<N> f(e->n);
    builtin_run<N, D, S>(e, dest, out, f);
}

// length(a[k]) when the element is no text (or tracing, a run_control code
// or a missing handler needs the general steps): the call with the
// argument's value as ev_subscript_global1 hands it over. Out of line, so
// that the text case needs no frame for the arguments.
__attribute__((noinline)) void length_element_rest(const Expr* e, Cell* dest, Val& out, Cell* base, Cell* elem) {
    BuiltinFrame<1> f(1);
    f.v[0].cell = elem ? elem : &g_absent;
    f.v[0].base = base;
    f.v[0].subscripts = 1;
    f.v[0].pending_op = 0;
    builtin_run<1, false, Shortcut::given_first>(e, dest, out, f);
}

// length(a[k]) of a global array and a global key (the decoder's shape; any
// other shape met at run time takes the one-argument call): the element is
// looked up (and created) here as ev_subscript_global1 would, without a
// frame for the argument, and a text's length is read straight from it.
void length_element(const Expr* e, Cell* dest, Val& out) {
    const Expr* a0 = e->items[0];
    if (a0->kind != XK::SUBSCRIPT_GLOBAL1 || g_pattern_flag || a0->items[0]->kind != XK::GLOBAL) [[unlikely]]
        return builtin_fixed<1, false, Shortcut::text_length>(e, dest, out);
    native_guard();
    Cell* base = a0->a->k.cell;
    // The argument's push; the result takes its place here or in builtin_run.
    vs_push();
    Cell* elem = is_named(base) ? array_element(base, &a0->items[0]->k.cell, 1) : nullptr;
    if (!elem || !elem->owner || !length_of_text(elem, dest)) [[unlikely]]
        return length_element_rest(e, dest, out, base, elem);
    text_length_result(elem, dest, out);
}

}  // namespace

void ev_builtin(const Expr* e, Cell* dest, Val& out) {
    switch (e->n) {
        case 0: return builtin_fixed<0, true>(e, dest, out);
        case 1: return builtin_fixed<1, true>(e, dest, out);
        case 2: return builtin_fixed<2, true>(e, dest, out);
        case 3: return builtin_fixed<3, true>(e, dest, out);
        case 4: return builtin_fixed<4, true>(e, dest, out);
        default: return builtin_fixed<-1, true>(e, dest, out);
    }
}

EvalFn builtin_call_routine(Expr* e) {
    // The deferred arguments that are constants, which handlers may evaluate once.
    if (e->deferred) e->k.i = static_cast<int32_t>(constant_arguments(e));
    if (g_reference_path || e->op < 1 || e->op > kBuiltinCount) return ev_builtin;
    if (e->deferred) {
        switch (e->n) {
            case 1: return builtin_fixed<1, true>;
            case 2: return builtin_fixed<2, true>;
            case 3: return builtin_fixed<3, true>;
            case 4: return builtin_fixed<4, true>;
            default: return ev_builtin;
        }
    }
    if (e->op == B_LENGTH && e->n == 1) {
        const Expr* a0 = e->items[0];
        if (a0 && a0->kind == XK::SUBSCRIPT_GLOBAL1 && a0->items && a0->items[0] && a0->items[0]->kind == XK::GLOBAL)
            return length_element;
        return builtin_fixed<1, false, Shortcut::text_length>;
    }
    switch (e->n) {
        case 0: return builtin_fixed<0, false>;
        case 1: return builtin_fixed<1, false>;
        case 2: return builtin_fixed<2, false>;
        case 3: return builtin_fixed<3, false>;
        case 4: return builtin_fixed<4, false>;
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

// The info, tree included, is held by the body's ActionString (its tree
// slot; a body is never run as an action), so it goes with the Utility that
// owns the body: a host compiling a second Utility gets that one's bodies.
void drop_info(void* p) { delete static_cast<FnInfo*>(p); }

const std::string& function_name(uint16_t f) {
    static const std::string none;
    return f < g_utility.function_names.size() ? g_utility.function_names[f] : none;
}

// A caller's variable passed by value whose parameter may come back as an array.
struct CopyBack {
    int slot;
    Cell* caller;
};

const FnInfo& function_info(uint16_t f) {
    const UserFunction& uf = g_utility.functions[f];
    if (!uf.body) report_error(E_BAD_CALL_INTERNAL);
    if (const void* held = uf.body->tree.get()) return *static_cast<const FnInfo*>(held);
    auto made = std::make_unique<FnInfo>();
    FnInfo& info = *made;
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
    info.body_block = root->kind == SK::BLOCK;
    info.body_marked = root->marked;
    info.body_file = root->file;
    info.body_line = root->line;
    info.body_items = root->items;
    info.body_n = root->n;
    uf.body->tree.set(made.release(), drop_info);
    return info;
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

__attribute__((noinline, cold)) void trace_call(uint16_t f) { trace_text("function_u", function_name(f)); }

// The function a call node names, looked up at its first call.
inline const FnInfo& call_info(const Expr* e) {
    const FnInfo* info = static_cast<const FnInfo*>(e->cache);
    if (!info) [[unlikely]] {
        if (e->op >= g_utility.functions.size()) report_error(E_BAD_CALL_INTERNAL);
        info = &function_info(e->op);
        e->cache = info;
    }
    return *info;
}

// The count of arguments against the parameters: more than the function
// takes, or fewer when ARG_CHK asks for all.
inline void check_argument_count(const FnInfo& uf, int n, uint16_t f) {
    if (n == uf.fixed) [[likely]] return;
    if (n > uf.fixed && !uf.varargs) report_error(E_TOO_MANY_ARGUMENTS, function_name(f));
    if (n < uf.fixed && cell_truth(builtin_cell(V_ARG_CHK))) report_error(E_TOO_FEW_ARGUMENTS, function_name(f));
}

inline bool needs_reset(const Cell* c) {
    return is_string_type(c->type) || c->depth || c->array || c->regex_cache;
}

// Where a call's scope Cells and slot table live: in the scope memory, for
// any parameter count, or in the call routine's own native frame, for P
// parameters known when the routine is picked. The scope memory's state
// before the scope, which closing it goes back to, is noted first.
struct MemoryCells {
    static constexpr bool kInFrame = false;
    std::size_t mark_chunk = g_scope_memory.chunk, mark_used = g_scope_memory.used;
    Cell* own = nullptr;
    Cell** slots = nullptr;
    uint16_t params = 0;
    explicit MemoryCells(const FnInfo& uf) : params(uf.params16) {
        unsigned char* block = static_cast<unsigned char*>(g_scope_memory.take(uf.scope_bytes));
        own = reinterpret_cast<Cell*>(block);
        slots = reinterpret_cast<Cell**>(block + uf.slots_at);
        for (uint16_t i = 0; i < params; ++i) new (&own[i]) Cell();
    }
};
template <int P>
struct FrameCells {
    static constexpr bool kInFrame = true;
    Cell own[P ? P : 1];
    Cell* slots[P ? P : 1];
    static constexpr uint16_t params = P;
    explicit FrameCells(const FnInfo&) {}
};

// The index of the scope a call opens, within the depth limit.
__attribute__((always_inline)) inline int reserve_scope(int caller_base) {
    const int sc = g_scope_top;
    if (sc >= g_scope_cap) [[unlikely]] scope_grow();
    if (sc - caller_base >= 500) [[unlikely]] stack_overflow();
    return sc;
}

// Opens the call's scope at index sc over the Cells w holds (the scope
// memory's marks are taken first, so that closing releases what it took).
template <class W>
__attribute__((always_inline)) inline void open_scope(int sc, const FnInfo& uf, W& w, int caller_base) {
    Scope& s = g_scope_data[sc];
    if constexpr (W::kInFrame) {
        s.mark_chunk = g_scope_memory.chunk;
        s.mark_used = g_scope_memory.used;
    } else {
        s.mark_chunk = w.mark_chunk;
        s.mark_used = w.mark_used;
    }
    s.n = w.params;
    s.names = uf.names;
    s.own = w.own;
    s.slots = w.slots;
    for (int i = 0; i < w.params; ++i) {
        Cell* c = &w.own[i];
        c->slot = kFrameSlot;
        c->in_use = 1;
        c->owner = uf.names[i];
        c->var_flag = 1;
        w.slots[i] = c;
    }
    g_scope_top = sc + 1;
    if (sc == caller_base) {
        g_frame_slots = w.slots;
        g_frame_n = w.params;
    }
}

// Closes the call's scope, the only one left open above sc (Cells in the
// native frame took no scope memory).
template <class W>
inline void close_scope(int sc, W& w) {
    g_scope_top = sc;
    for (int i = 0; i < w.params; ++i)
        if (needs_reset(&w.own[i])) [[unlikely]] reset_local(&w.own[i]);
    if constexpr (!W::kInFrame) g_scope_memory.release(w.mark_chunk, w.mark_used);
}

// Closes a call's scope when an error unwinds through the call (an
// `execute` that returns on error) and its Cells live in the native frame:
// nothing may reach them once the frame is gone.
__attribute__((noinline, cold)) void frame_unwind(int sc, Cell* own, int params) {
    while (g_scope_top > sc + 1) scope_pop();
    if (g_scope_top == sc + 1) {
        g_scope_top = sc;
        if (g_scope_top <= g_scope_base) g_frame_n = 0;
    }
    for (int i = 0; i < params; ++i)
        if (needs_reset(&own[i])) reset_local(&own[i]);
}

// Binds the evaluated arguments to the parameters of scope sc: a value
// evaluated into its parameter's own Cell stays there; a named array (or
// any named value for an array parameter) is passed by reference, its slot
// pointing at it; a temporary moves in; a named scalar is copied and its
// variable remembered for the copy-back; the variable arguments go into
// vargc and vargv. Plain: the function has neither variable arguments nor
// array parameters; Varargs: it may have variable arguments. Returns the
// number of copy-backs.
template <bool Plain, bool Varargs = !Plain>
__attribute__((always_inline)) inline int bind_arguments(const FnInfo& uf, int n, Val* v, Cell* own, Cell** slots,
                                                         CopyBack* back) {
    int backs = 0;
    const int bound = Plain || n < uf.fixed ? n : uf.fixed;
    for (int k = 0; k < bound; ++k) {
        Cell* ac = v[k].cell;
        const bool array_param = !Plain && static_cast<std::size_t>(k) < uf.array_count && uf.arrays[k];
        if (ac == &own[k]) [[likely]] {
            // A temporary array came in: its elements take the parameter's name.
            if (ac->depth) [[unlikely]]
                array_set_owner(ac, ac->owner);
            else if (array_param) [[unlikely]]
                report_error(E_CONSTANT_FOR_ARRAY_PARAM);  // a value evaluated in place
            continue;
        }
        const bool whole = ac->depth && v[k].subscripts == 0;
        if (!array_param && !whole) {
            if (ac->owner) {
                copy_scalar(&own[k], ac);
                if (!array_is_element(ac)) back[backs++] = CopyBack{k, ac};
            } else {
                move_value(&own[k], ac);
            }
        } else {
            if (array_param && !whole && !ac->owner) report_error(E_CONSTANT_FOR_ARRAY_PARAM);
            if (ac->owner)
                slots[k] = ac;
            else
                array_move(&own[k], ac);
        }
    }
    if constexpr (Varargs) {
        const int fixed = uf.fixed;
        if (uf.varargs && fixed >= 0 && n > fixed && fixed + 1 < uf.params) {
            Cell* vargc = slots[fixed];
            Cell* vargv = slots[fixed + 1];
            cell_set_int(vargc, n - fixed);
            for (int k = fixed; k < n; ++k) copy_scalar(array_element_int(vargv, k - fixed + 1), v[k].cell);
        }
    }
    for (int k = 0; k < n; ++k)
        if (v[k].cell != &own[k] && v[k].cell->owner) release(v[k]);  // moved temporaries are empty
    return backs;
}

// Runs the body with the bound scope sc as the activation's scope 0, the
// result going to dest, and leaves that scope the only one open above sc.
__attribute__((always_inline)) inline void run_body(const FnInfo& uf, int sc, Cell** slots, uint32_t n, Cell* dest,
                                                    const CopyBack* back, int backs) {
    g_scope_base = sc;
    g_frame_slots = slots;
    g_frame_n = n;
    Cell* saved_return = g_return_dest;
    g_return_dest = dest;
    temp_clear(dest);
    {
        // The body runs as an action; a call in a pattern gets the flag back.
        PatternFlag action(false);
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
    }
    g_return_dest = saved_return;
    g_ctl &= static_cast<uint8_t>(~(CTL_RETURN | CTL_BREAK | CTL_CONTINUE));
    if (g_scope_top != sc + 1) [[unlikely]] misaligned(g_scope_top - g_scope_base);
    if (backs) copy_back(sc, back, backs);
}

// The evaluated arguments with room for as many copy-backs, and the
// temporaries they are evaluated into when they do not go straight into the
// parameters: in the native frame for N known when decoding (N >= 0), else
// on the heap.
template <int N>
struct ArgVals {
    static constexpr int kSize = N > 0 ? N : 1;
    Val v[kSize];
    CopyBack back[kSize];
    explicit ArgVals(int) {}
};
template <>
struct ArgVals<-1> {
    std::unique_ptr<Val[]> v;
    std::unique_ptr<CopyBack[]> back;
    explicit ArgVals(int n) : v(new Val[n ? n : 1]), back(new CopyBack[n ? n : 1]) {}
};
template <int N>
struct ArgTemps {
    Temp t[N > 0 ? N : 1];
    explicit ArgTemps(int) {}
};
template <>
struct ArgTemps<-1> {
    std::unique_ptr<Temp[]> t;
    explicit ArgTemps(int n) : t(new Temp[n ? n : 1]) {}
};

// The running activation's frame, given back when a call returns.
struct CallerFrame {
    int base = g_scope_base;
    Cell** slots = g_frame_slots;
    uint32_t n = g_frame_n;
};

// Evaluates a call's arguments into the Cells into(i) gives, with the flags
// arguments take and each element held until all are evaluated; stops after
// one that sets a run_control code. Returns n, or minus the count
// evaluated when a code was set.
template <class Into>
__attribute__((always_inline)) inline int evaluate_arguments(const Expr* e, int n, Val* v, Into into) {
    ArgumentFlags flags;
    ArgHolds holds;
    for (int i = 0; i < n; ++i) {
        eval_node(e->items[i], into(i), v[i]);
        holds.add(v[i].cell);
        if (run_control_set()) [[unlikely]] return -(i + 1);
    }
    return n;
}

// A run_control code set while the arguments were evaluated: the call ends
// with an empty result, closing its scope when it was opened (own: its
// Cells, which the arguments may have been evaluated into).
__attribute__((noinline, cold)) void abandon_call(int evaluated, Val* v, Cell* own, int sc, Cell* dest, Val& out) {
    for (int k = 0; k < evaluated; ++k)
        if (!own || v[k].cell != &own[k]) release(v[k]);
    if (own)
        while (g_scope_top > sc) scope_pop();
    operands_replaced(evaluated);
    temp_clear(dest);
    set_temp(out, dest);
}

// The call of a user function with N arguments (N < 0: the node's count).
// W: where the scope's Cells live. InPlace: the arguments are evaluated
// straight into the parameters' Cells, which needs the scope open first and
// no more arguments than fixed parameters (a named value is copied only
// once all are evaluated, as binding happens after the whole list);
// otherwise they go into temporaries and the scope opens after them.
// Plain: the function has no array parameter and no variable arguments.
template <int N, class W, bool InPlace, bool Plain = InPlace>
void user_run(const Expr* e, Cell* dest, Val& out) {
    native_guard();
    // The in-place routines are put in the node by its first call, which
    // looked the function up.
    const FnInfo& uf = InPlace ? *static_cast<const FnInfo*>(e->cache) : call_info(e);
    const int n = N >= 0 ? N : e->n;
    const CallerFrame caller;
    if (trace_maybe()) [[unlikely]] trace_call(e->op);
    ArgVals<N> a(n);
    auto bind_and_run = [&](int sc, W& w) __attribute__((always_inline)) {
        const int backs = bind_arguments<Plain, !Plain && !InPlace>(uf, n, &a.v[0], w.own, w.slots, &a.back[0]);
        operand_taken(n);  // the arguments, bound from here on
        run_body(uf, sc, w.slots, w.params, dest, &a.back[0], backs);
    };
    auto end_call = [&](int sc, W& w) __attribute__((always_inline)) {
        close_scope(sc, w);
        g_scope_base = caller.base;
        g_frame_slots = caller.slots;
        g_frame_n = caller.n;
        vs_push();  // the call's result
        set_temp(out, dest);
    };
    if constexpr (InPlace) {
        const int sc = reserve_scope(caller.base);
        W w(uf);
        open_scope(sc, uf, w, caller.base);
        // Cells in the native frame must not stay an open scope once the frame is gone.
        struct Unwind {
            int sc;
            W* w;
            bool armed;
            ~Unwind() {
                if (armed) [[unlikely]] frame_unwind(sc, w->own, w->params);
            }
        } unwind{sc, &w, W::kInFrame};
        const int evaluated = evaluate_arguments(e, n, &a.v[0], [&](int i) { return &w.own[i]; });
        if (evaluated < 0 || (N == 0 && run_control_set())) [[unlikely]] {
            abandon_call(-evaluated, &a.v[0], w.own, sc, dest, out);
            unwind.armed = false;
            return;
        }
        // In place there are never more arguments than parameters.
        if (n < w.params) [[unlikely]] check_argument_count(uf, n, e->op);
        bind_and_run(sc, w);
        unwind.armed = false;
        end_call(sc, w);
    } else {
        ArgTemps<N> t(n);
        const int evaluated =
            evaluate_arguments(e, n, &a.v[0], [&](int i) { return static_cast<Cell*>(&t.t[i]); });
        if (evaluated < 0 || (n == 0 && run_control_set())) [[unlikely]] {
            abandon_call(-evaluated, &a.v[0], nullptr, 0, dest, out);
            return;
        }
        check_argument_count(uf, n, e->op);
        const int sc = reserve_scope(caller.base);
        W w(uf);
        open_scope(sc, uf, w, caller.base);
        bind_and_run(sc, w);
        end_call(sc, w);
    }
}

// The in-place routine with the scope in the native frame for N arguments
// and the function's parameter count, or null when the parameters do not
// fit it.
template <int N, bool Plain>
EvalFn frame_routine(int params) {
    switch (params) {
        case 0: if constexpr (N == 0) return user_run<N, FrameCells<0>, true, Plain>; else return nullptr;
        case 1: if constexpr (N <= 1) return user_run<N, FrameCells<1>, true, Plain>; else return nullptr;
        case 2: if constexpr (N <= 2) return user_run<N, FrameCells<2>, true, Plain>; else return nullptr;
        case 3: if constexpr (N <= 3) return user_run<N, FrameCells<3>, true, Plain>; else return nullptr;
        case 4: if constexpr (N <= 4) return user_run<N, FrameCells<4>, true, Plain>; else return nullptr;
        case 5: if constexpr (N <= 5) return user_run<N, FrameCells<5>, true, Plain>; else return nullptr;
        case 6: return user_run<N, FrameCells<6>, true, Plain>;
        default: return nullptr;
    }
}

// A call of N arguments: a function without variable arguments that takes
// at least N gets its arguments evaluated in place (the scope in the native
// frame when it has at most six parameters; array parameters are bound
// after the list, as on the general route); any other goes through
// temporaries.
template <int N>
void user_fixed(const Expr* e, Cell* dest, Val& out) {
    const FnInfo& uf = call_info(e);
    EvalFn fn = user_run<N, MemoryCells, false>;
    if (uf.plain && N <= uf.fixed) {
        fn = frame_routine<N, true>(uf.params);
        if (!fn) fn = user_run<N, MemoryCells, true>;
    } else if (!uf.varargs && N <= uf.fixed) {
        fn = frame_routine<N, false>(uf.params);
        if (!fn) fn = user_run<N, MemoryCells, true, false>;
    }
    // The node's first call, once the function is known, puts the routine
    // fitted to it in the node, through set_kind as every routine is set.
    set_kind(const_cast<Expr*>(e), XK::USER_DIRECT, fn);
    fn(e, dest, out);
}

}  // namespace

void ev_user(const Expr* e, Cell* dest, Val& out) { user_run<-1, MemoryCells, false>(e, dest, out); }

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

}  // namespace orvik::ev
