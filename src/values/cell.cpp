// The two temporary pools (lowest free slot first, the heap beyond them) and
// the release rules of Cells and ValueRefs.
#include "values/cell.h"

#include <new>

namespace orvik {

// Hands out temporary Cells and ValueRefs from two fixed pools, falls back to the heap when a pool
// is full, and swaps the value inside a Cell while keeping its text references balanced. A slot is
// set up right after it is taken, and its slot number later decides whether release deletes it,
// returns it to the pool or leaves its storage alone. The hooks called here are tested for null
// first, so their step is skipped until one is installed.
void (*g_apply_postfix)(ValueRef* r) = nullptr;
void (*g_array_reset)(Cell* c) = nullptr;
void (*g_regex_release)(CompiledRegex* re) = nullptr;
CompiledRegex* (*g_cell_to_regex)(Cell* c, bool* caller_owns) = nullptr;

namespace {

// A fixed pool whose hint is always its lowest free entry, or -1 when no
// entry is free.
template <typename T>
struct Pool {
    T entries[kPoolSize];
    int hint = 0;
    int used = 0;

    Pool() {
        // Slots are numbered from 1 because 0 marks the heap: entry 0 has slot 1, and give_back
        // subtracts the 1 again.
        for (int k = 0; k < kPoolSize; ++k) entries[k].slot = static_cast<uint8_t>(k + 1);
    }
    T* take() {
        if (hint < 0) {
            T* t = new T();
            t->slot = kHeapSlot;
            return t;
        }
        T* t = &entries[hint];
        // Everything below the hint is taken, so the search for the next free entry only goes up.
        // The entry handed out is not marked here; the caller must set in_use before the next
        // take, or a later scan could offer it again.
        int k = hint + 1;
        while (k < kPoolSize && entries[k].in_use) ++k;
        hint = k < kPoolSize ? k : -1;
        ++used;
        return t;
    }
    void give_back(T* t) {
        int k = t->slot - 1;
        t->in_use = 0;
        --used;
        // With the hint at 5, giving back entry 2 lowers it to 2, while giving back entry 7 leaves
        // it at 5.
        if (hint < 0 || hint > k) hint = k;
    }
};

Pool<Cell>& cell_pool() {
    static Pool<Cell>* p = new Pool<Cell>();
    return *p;
}
Pool<ValueRef>& ref_pool() {
    static Pool<ValueRef>* p = new Pool<ValueRef>();
    return *p;
}

// Leaves `slot` alone, since release needs it to know where the Cell came from.
void clear_cell(Cell* c) {
    c->in_use = 1;
    c->owner = nullptr;
    c->type = VT_EMPTY;
    c->depth = 0;
    c->var_flag = 0;
    c->array = nullptr;
    c->regex_cache = nullptr;
    c->v.d = 0;
    c->v.s = nullptr;
}

}  // namespace

Cell* cell_new() {
    Cell* c = cell_pool().take();
    clear_cell(c);
    return c;
}

Cell* cell_new_heap() {
    Cell* c = new Cell();
    clear_cell(c);
    return c;
}

ValueRef* ref_new() {
    ValueRef* r = ref_pool().take();
    r->in_use = 1;
    r->subscripts = 0;
    r->pending_op = 0;
    r->cell = r->base = nullptr;
    return r;
}

ValueRef* temp_new() {
    ValueRef* r = ref_new();
    r->cell = r->base = cell_new();
    return r;
}

int cell_pool_in_use() { return cell_pool().used; }
int ref_pool_in_use() { return ref_pool().used; }

void cell_drop_string(Cell* c) {
    if (is_string_type(c->type) && c->v.s && !c->v.s->is_static) {
        str_unref(c->v.s);
        c->v.s = nullptr;
        c->type = VT_EMPTY;
    }
}

void cell_drop_regex(Cell* c) {
    if (c->regex_cache) {
        if (g_regex_release) g_regex_release(c->regex_cache);
        c->regex_cache = nullptr;
    }
}

// The array hook runs while c->array is still set. A permanent Cell loses its contents but matches
// neither branch below, so its storage stays.
void cell_release(Cell* c) {
    if (!c || c->owner) return;
    cell_drop_string(c);
    cell_drop_regex(c);
    if (c->array && g_array_reset) g_array_reset(c);
    c->array = nullptr;
    if (c->slot == kHeapSlot) {
        delete c;
    } else if (c->slot <= kPoolSize) {
        cell_pool().give_back(c);
    }
}

void ref_release_bare(ValueRef* r) {
    if (!r) return;
    if (r->slot == kHeapSlot)
        delete r;
    else if (r->slot <= kPoolSize)
        ref_pool().give_back(r);
}

// A named Cell outlives the reference and only gets its pending postfix operation; a temporary is
// released with it.
void ref_release(ValueRef* r) {
    if (!r) return;
    if (r->cell && r->cell->owner) {
        if (r->pending_op && g_apply_postfix) g_apply_postfix(r);
    } else {
        cell_release(r->cell);
    }
    ref_release_bare(r);
}

void cell_reset(Cell* c) {
    if (!c) return;
    if (c->array && g_array_reset) g_array_reset(c);
    c->array = nullptr;
    cell_drop_regex(c);
    if (c->var_flag) {
        if (is_string_type(c->type) && c->v.s) str_unref(c->v.s);
        c->type = VT_EMPTY;
        c->depth = 0;
        c->v.d = 0;
        c->v.s = nullptr;
    } else {
        // cell_release ignores a Cell with an owner, so the name goes first. The Cell may be
        // deleted here and must not be used afterwards.
        c->owner = nullptr;
        cell_release(c);
    }
}

// ---- setting values ----------------------------------------------------------

static inline void drop_value(Cell* c) {
    // The type still names the old value on return, so each caller stores a new one at once.
    if (is_string_type(c->type) && c->v.s) str_unref(c->v.s);
    c->v.s = nullptr;
}

void cell_set_int(Cell* c, int32_t v) {
    drop_value(c);
    c->type = VT_INT;
    c->v.i = v;
}

void cell_set_float(Cell* c, double v) {
    drop_value(c);
    c->type = VT_FLOAT;
    c->v.d = v;
}

void cell_set_char(Cell* c, uint8_t v) {
    drop_value(c);
    c->type = VT_CHAR;
    c->v.d = 0;
    c->v.c = v;
}

void cell_set_regex(Cell* c, uint16_t index) {
    drop_value(c);
    c->type = VT_REGEX;
    c->v.d = 0;
    c->v.index = index;
}

void cell_set_str(Cell* c, StrRep* s, uint8_t type) {
    if (is_string_type(c->type) && c->v.s == s) {
        str_unref(s);  // the Cell already holds this reference
        c->type = type;
        return;
    }
    drop_value(c);
    c->type = type;
    c->v.s = s;
}

void cell_set_text(Cell* c, std::string_view s, uint8_t type) { cell_set_str(c, str_new(s), type); }

void cell_set_empty(Cell* c) {
    drop_value(c);
    c->type = VT_EMPTY;
    c->v.d = 0;
}

// The new reference is taken before dst drops its own, so a text both Cells share cannot lose its
// last holder in between. Owner, depth and elements of dst stay as they were.
void cell_copy_value(Cell* dst, const Cell* src) {
    if (dst == src) return;
    if (is_string_type(src->type)) {
        cell_set_str(dst, str_ref(src->v.s), src->type);
        return;
    }
    drop_value(dst);
    dst->type = src->type;
    dst->v = src->v;
}

}  // namespace orvik
