// Local scopes: the parameters of a running user function (its scope 0) and
// the scopes that `local` statements open, each a table of Cell pointers.
// Scopes of all activations live in one stack; an activation sees only the
// scopes from its base on, so saving a caller's scopes costs nothing.
// Internal to src/eval.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "eval/runtime.h"

namespace orvik::ev {

struct Scope {
    Cell** slots = nullptr;  // a parameter passed by reference points at the caller's Cell
    Cell* own = nullptr;     // the scope's own Cells
    uint16_t n = 0;
    const StrRep* const* names = nullptr;
    std::size_t mark_chunk = 0, mark_used = 0;  // the scope memory before this scope
};

extern std::vector<Scope> g_scopes;
extern Scope* g_scope_data;  // g_scopes.data(), kept current when it grows
extern int g_scope_base;     // first scope of the running activation
extern int g_scope_top;      // one past the last open scope

// The slot table and Cell count of the running activation's scope 0 (its
// parameters, or an action's first `local` scope), kept by scope_push,
// scope_pop and set_scope_base; the count is 0 while that scope is not open.
// A parameter is then found without going through the scope table.
extern Cell** g_frame_slots;
extern uint32_t g_frame_n;

inline void frame_refresh() {
    if (g_scope_base < g_scope_top) {
        const Scope& s = g_scope_data[g_scope_base];
        g_frame_slots = s.slots;
        g_frame_n = s.n;
    } else {
        g_frame_n = 0;
    }
}
inline void set_scope_base(int base) {
    g_scope_base = base;
    frame_refresh();
}

[[noreturn]] void bad_local(uint16_t scope, uint16_t slot);
Cell* local_cell_slow(uint16_t scope, uint16_t slot);

inline Cell* local_cell(uint16_t scope, uint16_t slot) {
    if (scope == 0 && slot < g_frame_n) return g_frame_slots[slot];
    return local_cell_slow(scope, slot);
}

// LIFO storage for the Cells and slot tables of open scopes, in chunks that
// never move, so that Cell pointers stay valid while their scope is open.
struct ScopeMemory {
    std::vector<std::unique_ptr<unsigned char[]>> chunks;
    std::vector<std::size_t> sizes;
    std::size_t chunk = 0, used = 0;
    unsigned char* base = nullptr;  // the current chunk
    std::size_t size = 0;
    static constexpr std::size_t kChunk = 64 * 1024;

    void release(std::size_t c, std::size_t u) {
        if (c != chunk) {
            chunk = c;
            base = chunk < chunks.size() ? chunks[chunk].get() : nullptr;
            size = chunk < sizes.size() ? sizes[chunk] : 0;
        }
        used = u;
    }
    void* take(std::size_t n) {
        n = (n + 15) & ~std::size_t(15);
        if (used + n <= size) {
            void* p = base + used;
            used += n;
            return p;
        }
        return take_slow(n);
    }
    void* take_slow(std::size_t n);
};
extern ScopeMemory g_scope_memory;
extern int g_scope_cap;
void scope_grow();
// A local's Cell when its scope closes: the variable flag goes, then the value.
void reset_local(Cell* c);

// Opens a scope of n Cells named by `names` (at most 500 per activation);
// returns it.
inline Scope* scope_push_at(uint16_t n, const StrRep* const* names) {
    int ix = g_scope_top;
    if (ix >= g_scope_cap) scope_grow();
    if (ix - g_scope_base >= 500) stack_overflow();
    Scope& s = g_scope_data[ix];
    ScopeMemory& mem = g_scope_memory;
    s.mark_chunk = mem.chunk;
    s.mark_used = mem.used;
    s.n = n;
    s.names = names;
    std::size_t cells = n ? n : 1;
    unsigned char* block = static_cast<unsigned char*>(mem.take((sizeof(Cell) + sizeof(Cell*)) * cells));
    s.own = reinterpret_cast<Cell*>(block);
    s.slots = reinterpret_cast<Cell**>(block + sizeof(Cell) * cells);
    for (uint16_t i = 0; i < n; ++i) {
        Cell* c = new (&s.own[i]) Cell();
        c->slot = kFrameSlot;
        c->in_use = 1;
        c->owner = names[i];
        c->var_flag = 1;
        s.slots[i] = c;
    }
    g_scope_top = ix + 1;
    if (ix == g_scope_base) {
        g_frame_slots = s.slots;
        g_frame_n = n;
    }
    return &s;
}

// Opens a scope as scope_push_at does; returns its index.
inline int scope_push(uint16_t n, const StrRep* const* names) {
    scope_push_at(n, names);
    return g_scope_top - 1;
}

// Closes the innermost scope, leaving the scope-0 record to the caller (a
// call that restores its caller's).
inline void scope_pop_inner() {
    Scope& s = g_scope_data[--g_scope_top];
    for (uint16_t i = 0; i < s.n; ++i) {
        Cell* c = &s.own[i];
        if (is_string_type(c->type) || c->depth || c->array || c->regex_cache) reset_local(c);
    }
    g_scope_memory.release(s.mark_chunk, s.mark_used);
}

// Closes the innermost scope.
inline void scope_pop() {
    scope_pop_inner();
    if (g_scope_top <= g_scope_base) g_frame_n = 0;
}

// Opens a scope of n Cells named by `names`; returns its index.
int scope_open(uint16_t n, const StrRep* const* names);
// Closes scopes down to `top`: their own Cells lose their variable flag and
// are reset.
void scope_close_to(int top);
// Number of scopes the running activation has open.
inline int scope_count() { return g_scope_top - g_scope_base; }

}  // namespace orvik::ev
