// Arrays: subscript keys, lookup, creation on reference, deletion, resets, the
// level walk of `for (k in a)`, and the deferred freeing of removed elements.
// Every element's value lives in its own Cell, which stays the element's for
// as long as it exists; the array variable's Cell shows a copy of the first
// element's value (see ArrayRoot).
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <new>
#include <string>
#include <vector>

#include "driver/diag.h"
#include "values/array_tree.h"
#include "values/consts.h"
#include "values/number.h"
#include "values/reference.h"
#include "values/refill.h"

namespace orvik {

void (*g_array_held_cells)(CellVisitor visit, void* ctx) = nullptr;

// Ends the walks over an array whose elements are all going.
struct ArrayIterAccess {
    static ArrayIter*& head() {
        static ArrayIter* h = nullptr;
        return h;
    }
    static void end_walks(ArrayRoot* r) {
        for (ArrayIter* it = head(); it; it = it->succ_)
            if (it->root_ == r) it->root_ = nullptr;
    }
    static void link(ArrayIter* it) {
        it->prev_ = nullptr;
        it->succ_ = head();
        if (head()) head()->prev_ = it;
        head() = it;
        it->linked_ = true;
    }
    static void unlink(ArrayIter* it) {
        if (!it->linked_) return;
        if (it->prev_)
            it->prev_->succ_ = it->succ_;
        else
            head() = it->succ_;
        if (it->succ_) it->succ_->prev_ = it->prev_;
        it->prev_ = it->succ_ = nullptr;
        it->linked_ = false;
    }
};

namespace {

// Versions come from one clock, so that no two states of any arrays share
// one: a root made where a freed one was never takes over its version.
uint64_t g_version_clock = 0;
inline void bump_version(ArrayRoot* r) { r->version = ++g_version_clock; }

// The node the last walk step yielded (a text key), valid while its array
// keeps that version: a reference by that very key text (the loop
// variable's, which shares it) finds the node without a search.
struct WalkHint {
    const ArrayRoot* root = nullptr;
    uint64_t version = 0;
    const Level* level = nullptr;
    Node* node = nullptr;
    const StrRep* rep = nullptr;
};
WalkHint g_hint;

std::vector<Elem*> g_retired;     // removed elements not yet freed
std::size_t g_reclaim_at = 1024;  // retired count that triggers a reclaim
Elem* g_keep_one = nullptr;       // removed element whose Cell a reset is still using

void reset_hook(Cell* c);

void install_hook() { g_array_reset = &reset_hook; }
[[maybe_unused]] const bool g_installed = (install_hook(), true);

// ---- keys ------------------------------------------------------------------

KeyView key_of_slow(const Cell* c);

inline KeyView key_of(const Cell* c) {
    KeyView k;
    // An array variable as a subscript (depth > 0) goes to key_of_slow, which syncs it.
    const uint16_t t = type_and_depth(c);
    if (t == VT_INT) {
        k.i = c->v.i;
        return k;
    }
    if (t == VT_STRING && c->v.s) {
        k.text = 1;
        k.s = c->v.s->view();
        k.rep = c->v.s;
        return k;
    }
    return key_of_slow(c);
}

// A numeric subscript whose whole value lies beyond 32 bits (a field holding
// a timestamp, say) would read as the nearest limit and share one element
// with every other such value; it keys by the digits of its integer part as
// a text instead. The texts live in a ring that outlasts one reference's keys.
bool wide_key(const Cell* c, KeyView& k) {
    if (c->type != VT_FLOAT && c->type != VT_FLOAT_STRING && c->type != VT_INT_STRING) return false;
    double d = cell_to_double(c);
    if (!beyond_int32(d) || !std::isfinite(d)) return false;
    static std::string ring[kMaxSubscripts + 1];
    static unsigned next = 0;
    std::string& t = ring[next++ % (kMaxSubscripts + 1)];
    t = whole_digits(d, 10);
    if (d < 0) t.insert(t.begin(), '-');
    k.text = 1;
    k.s = t;
    return true;
}

KeyView key_of_slow(const Cell* c) {
    // An array variable as a subscript stands for its first element's value.
    if (c->depth) array_sync_slow(const_cast<Cell*>(c));
    KeyView k;
    if (c->type == VT_STRING) {
        k.text = 1;
        if (c->v.s) {
            k.s = c->v.s->view();
            k.rep = c->v.s;
        }
    } else if (c->type == VT_REGEX) {
        k.text = 1;
        if (c->v.index < g_regex_constants.size()) {
            k.rep = g_regex_constants.text(c->v.index);
            k.s = k.rep->view();
        }
    } else if (!wide_key(c, k)) {
        k.i = cell_to_int(c);
    }
    return k;
}

// True when an owned text has other owners besides the caller's value. Its
// reference count is read on its own (a short text's allocation may end
// inside the StrRep struct).
bool shared_text(const StrRep* s) {
    return !s->is_static && __atomic_load_n(&s->refs, __ATOMIC_RELAXED) > 1;
}

// `from_value`: the key comes from a subscript value. A text that value
// shares with others may be a reused buffer (a field's, say) with room to
// spare, so the key gets a copy of its own; an unshared one is kept.
// A short text is copied into the node, one that fits an element's tail
// into the tail, a longer one shared or copied.
void set_key(Node* n, const KeyView& k, bool from_value = false) {
    n->text_key = k.text;
    n->short_key = 0;
    n->tail_key = 0;
    if (k.text) {
        const std::size_t len = k.s.size();
        const bool tail = len > kShortKey && n->kind == kNodeElem && len <= kTailRoom[n->room];
        if (len <= kShortKey || tail) {
            n->short_key = 1;
            n->tail_key = tail;
            n->key_len = static_cast<uint8_t>(len);
            n->key.s = nullptr;
            if (len) std::memcpy(tail ? const_cast<char*>(tail_of(n)) : n->key.b, k.s.data(), len);
        } else {
            n->key.s = k.rep && !(from_value && shared_text(k.rep)) ? str_ref(k.rep) : str_new(k.s);
        }
    } else {
        n->key.i = k.i;
    }
    n->hash = key_hash(k);
}

void drop_key(Node* n) {
    if (n->text_key && !n->short_key) str_unref(n->key.s);
    n->text_key = 0;
    n->short_key = 0;
    n->tail_key = 0;
    n->key.s = nullptr;
    n->key.i = 0;
}

ArrayKey hold_key(const Node* n) {
    ArrayKey k;
    k.text = n->text_key;
    if (n->short_key) {
        static_assert(sizeof k.b >= kTailRoom[3]);
        k.len = n->key_len;
        std::memcpy(k.b, node_text(n).data(), n->key_len);
    } else if (k.text) {
        k.s = str_ref(n->key.s);
    } else {
        k.i = n->key.i;
    }
    return k;
}

void release_key(ArrayKey& k) {
    if (k.text && k.s) str_unref(k.s);
    k = ArrayKey{};
}

KeyView view_of(const ArrayKey& k) {
    KeyView v;
    v.text = k.text;
    if (k.text && k.s) {
        v.s = k.s->view();
        v.rep = k.s;
    } else if (k.text) {
        v.s = std::string_view(k.b, k.len);
    } else {
        v.i = k.i;
    }
    return v;
}

void refill_text(Cell* c, std::string_view t);

// A short key's text is written into the Cell (over its own text when it can).
void store_key(Cell* out, const Node* n) {
    if (n->short_key)
        refill_text(out, node_text(n));
    else if (n->text_key)
        cell_set_str(out, str_ref(n->key.s), VT_STRING);
    else
        cell_set_int(out, n->key.i);
}

// ---- nodes -------------------------------------------------------------------

const StrRep* element_owner(const StrRep* name) { return name ? name : str_empty(); }

// Element nodes come from blocks carved into a free list: no allocator
// header per element and no allocator call per insertion. Freed elements are
// reused by later ones. Checked builds allocate each one on its own, so that
// the sanitizer still sees every use after free.
// One size per tail class.
inline std::size_t elem_size(unsigned room) { return sizeof(Elem) + kTailRoom[room]; }

#if defined(__SANITIZE_ADDRESS__)
void* elem_memory(unsigned room) { return ::operator new(elem_size(room)); }
void elem_give_back(void* p, unsigned) { ::operator delete(p); }
#else
void* g_free_elems[4] = {};

// A new block carved into the class's free list (out of line, so that
// taking a free node needs no saved registers).
[[gnu::noinline]] void refill_free_elems(unsigned room) {
    constexpr std::size_t kPerBlock = 256;
    void*& list = g_free_elems[room];
    const std::size_t size = elem_size(room);
    char* block = static_cast<char*>(::operator new(size * kPerBlock));
    for (std::size_t i = kPerBlock; i-- > 0;) {
        void* slot = block + i * size;
        *static_cast<void**>(slot) = list;
        list = slot;
    }
}

inline void* elem_memory(unsigned room) {
    if (!g_free_elems[room]) [[unlikely]]
        refill_free_elems(room);
    void* p = g_free_elems[room];
    g_free_elems[room] = *static_cast<void**>(p);
    return p;
}

void elem_give_back(void* p, unsigned room) {
    *static_cast<void**>(p) = g_free_elems[room];
    g_free_elems[room] = p;
}
#endif

// The tail class that holds a text key of `key_len` bytes (0: none needed,
// or the key is too long for any and gets a StrRep).
unsigned tail_class(std::size_t key_len) {
    if (key_len <= kShortKey) return 0;
    for (unsigned c = 1; c < 4; ++c)
        if (key_len <= kTailRoom[c]) return c;
    return 0;
}

// `key_len`: the length of the text key the element will get, when known,
// so that it is allocated with a tail that holds it.
Elem* new_elem(const StrRep* owner, int depth, std::size_t key_len = 0) {
    const unsigned room = key_len > kShortKey && !g_reference_path ? tail_class(key_len) : 0;
    Elem* e = new (elem_memory(room)) Elem();
    if (room) e->room = room & 3u;
    e->kind = kNodeElem;
    e->cell.slot = kPermanentSlot;  // never released as a temporary
    e->cell.in_use = 1;
    e->cell.owner = element_owner(owner);
    e->cell.depth = static_cast<uint8_t>(depth);
    e->cell.array = e;
    return e;
}

Prefix* new_prefix(ArrayRoot* r) {
    Prefix* p = new Prefix();
    p->kind = kNodePrefix;
    p->child.owner = p;
    p->child.root = r;
    return p;
}

ArrayRoot* new_root(Cell* c) {
    install_hook();
    ArrayRoot* r = new ArrayRoot();
    bump_version(r);
    r->kind = kNodeRoot;
    r->cell = c;
    r->top.root = r;
    c->array = r;
    return r;
}

inline Cell* cell_of(Elem* e) { return &e->cell; }

inline bool same_value(uint8_t type, const decltype(Cell::v)& v, const Cell* c) {
    return c->type == type && std::memcmp(&c->v, &v, sizeof v) == 0;
}

// The variable shows the first element's value (its text shared).
inline void show_first_value(ArrayRoot* r) {
    Cell* v = r->cell;
    const Cell* f = &r->first->cell;
    if (!same_value(f->type, f->v, v)) [[unlikely]]
        cell_copy_value(v, f);
    r->shown_type = v->type;
    r->shown_v = v->v;
}

// The variable lets go of its copy of the first element's text, so that the
// element is that text's only owner and can be written over (a refill); the
// variable reads empty until show_first_value.
inline void hide_first_value(ArrayRoot* r) {
    Cell* v = r->cell;
    if (is_string_type(v->type) && v->v.s) str_unref(v->v.s);
    v->type = VT_EMPTY;
    v->v.s = nullptr;
}

// A value stored into the variable as a scalar (sub on the array, a `for`
// loop variable that is an array, ...) is its first element's new value.
inline void take_store(ArrayRoot* r) {
    Cell* v = r->cell;
    if (same_value(r->shown_type, r->shown_v, v)) [[likely]]
        return;
    Cell* f = &r->first->cell;
    if (f->regex_cache) cell_drop_regex(f);
    cell_copy_value(f, v);
    r->shown_type = v->type;
    r->shown_v = v->v;
}

Elem* first_leaf(Node* x) {
    while (is_prefix(x)) x = as_prefix(x)->child.min;
    return as_elem(x);
}

Elem* next_leaf(Elem* e) {
    Node* x = e;
    for (;;) {
        if (Node* n = tree_next(x)) return first_leaf(n);
        Level* l = x->level;
        if (!l->owner) return nullptr;
        x = l->owner;
    }
}

void free_root(ArrayRoot* r);

void free_elem(Elem* e) {
    // A removed element's Cell that was subscripted again became an array of
    // its own; that array goes with it.
    if (e->cell.array && e->cell.array->kind == kNodeRoot) free_root(static_cast<ArrayRoot*>(e->cell.array));
    cell_drop_regex(&e->cell);
    cell_set_empty(&e->cell);
    drop_key(e);
    const unsigned room = e->room;
    e->~Elem();
    elem_give_back(e, room);
}

// An element has left its array: freed now, or kept until array_reclaim when
// the executor may still hold its Cell.
void dispose_elem(Elem* e) {
    drop_key(e);
    e->level = nullptr;
    if (g_array_held_cells || e == g_keep_one)
        g_retired.push_back(e);
    else
        free_elem(e);
}

// Frees `top` and everything under it, except `keep`. `top` has already left
// its level, so its own tree links are not followed.
void dispose_group(ArrayRoot* r, Node* top, Elem* keep) {
    std::vector<Node*> todo;
    // Pending nodes are chained through `right`, so the same walk covers them.
    auto take = [&](Node* x) {
        if (is_prefix(x)) {
            Prefix* p = as_prefix(x);
            level_release(&p->child, [&](Node* y) { todo.push_back(y); });
            drop_key(p);
            delete p;
        } else if (x != keep) {
            --r->count;
            dispose_elem(as_elem(x));
        }
    };
    take(top);
    while (!todo.empty()) {
        Node* x = todo.back();
        todo.pop_back();
        if (x->left) todo.push_back(x->left);
        if (x->right) todo.push_back(x->right);
        take(x);
    }
}

// Deletes every element; the variable keeps its value (the caller decides).
void free_root(ArrayRoot* r) {
    ArrayIterAccess::end_walks(r);
    Cell* c = r->cell;
    std::vector<Node*> todo;
    level_release(&r->top, [&](Node* top) {
        todo.push_back(top);
        while (!todo.empty()) {
            Node* x = todo.back();
            todo.pop_back();
            if (x->left) todo.push_back(x->left);
            if (x->right) todo.push_back(x->right);
            x->left = x->right = nullptr;
            dispose_group(r, x, nullptr);
        }
    });
    c->array = nullptr;
    c->depth = 0;
    delete r;
}

// The array a Cell belongs to (a retired element belongs to none).
ArrayRoot* root_of(const Cell* c) {
    if (!c || !c->array) return nullptr;
    if (c->array->kind == kNodeRoot) return static_cast<ArrayRoot*>(c->array);
    const Elem* e = static_cast<const Elem*>(c->array);
    return e->level ? e->level->root : nullptr;
}

// The element a Cell stands for: itself, or the first element for an array
// variable.
Elem* elem_of(const Cell* c) {
    if (!c || !c->array) return nullptr;
    if (c->array->kind == kNodeRoot) return static_cast<ArrayRoot*>(c->array)->first;
    Elem* e = static_cast<Elem*>(c->array);
    return e->level ? e : nullptr;
}

int depth_of(const Elem* e) { return e->cell.depth; }

// The level under the first `below` subscripts of c's path. When c's element
// has exactly that many, *leaf receives it (its level below does not exist).
Level* select_level(const Cell* c, int below, Elem** leaf) {
    *leaf = nullptr;
    ArrayRoot* r = root_of(c);
    if (!r) return nullptr;
    if (below <= 0) return &r->top;
    Elem* e = elem_of(c);
    int d = depth_of(e);
    if (d < below) return nullptr;
    if (d == below) {
        *leaf = e;
        return nullptr;
    }
    Level* l = e->level;
    for (int j = d; j > below + 1; --j) l = l->owner->level;
    return l;
}

bool level_on_first_path(const Level* l) {
    while (l->owner) {
        if (l->owner != l->owner->level->min) return false;
        l = l->owner->level;
    }
    return true;
}

// Hangs e below `cur` under the keys rest[0..m) (m >= 1), making a prefix
// node for every key but the last.
void add_path(ArrayRoot* r, Level* cur, const Cell* const* rest, int m, Elem* e) {
    for (int j = 0; j < m; ++j) {
        KeyView kj = key_of(rest[j]);
        if (j == m - 1) {
            set_key(e, kj, true);
            level_add(cur, e);
        } else {
            Prefix* p = new_prefix(r);
            set_key(p, kj, true);
            level_add(cur, p);
            cur = &p->child;
        }
    }
}

// Builds the path for keys k, rest[0..m-1] ending at element e; returns the
// node to link at the level of k.
Node* make_chain(ArrayRoot* r, const KeyView& k, const Cell* const* rest, int m, Elem* e) {
    if (m == 0) {
        set_key(e, k, true);
        return e;
    }
    Prefix* top = new_prefix(r);
    set_key(top, k, true);
    add_path(r, &top->child, rest, m, e);
    return top;
}

// The element's Cell for the caller. A value stored into the variable as a
// scalar belongs to the first element: it is settled before that element's
// Cell is handed out (no other element is concerned).
inline Cell* hand_out(ArrayRoot* r, Elem* e) {
    if (e == r->first) [[unlikely]]
        take_store(r);
    return &e->cell;
}

// The new element e is the array's first: the variable shows its value
// now. No value moves between element Cells.
void make_first(ArrayRoot* r, Elem* e) {
    take_store(r);  // a store into the variable was the former first element's
    r->first = e;
    r->cell->depth = e->cell.depth;
    cell_drop_regex(r->cell);
    show_first_value(r);
}

// A leaf whose subscripts are a prefix of the reference grows to the full
// path and keeps its Cell and value.
Cell* extend_leaf(Elem* e, const Cell* const* rest, int m) {
    Level* l = e->level;
    ArrayRoot* r = l->root;
    Prefix* p = new_prefix(r);
    level_replace(l, e, p);
    add_path(r, &p->child, rest, m, e);
    e->cell.depth = static_cast<uint8_t>(e->cell.depth + m);
    if (e == r->first) r->cell->depth = e->cell.depth;
    bump_version(r);
    return hand_out(r, e);
}

Cell* make_array(Cell* c, const Cell* const* subs, int n) {
    KeyView k0 = key_of(subs[0]);
    ArrayRoot* r = new_root(c);
    Elem* e = new_elem(c->owner, n, n == 1 && k0.text ? k0.s.size() : 0);
    r->first = e;
    Node* top = make_chain(r, k0, subs + 1, n - 1, e);
    level_add(&r->top, top);
    r->count = 1;
    c->depth = static_cast<uint8_t>(n);
    // The scalar's value becomes its first element's.
    cell_copy_value(&e->cell, c);
    show_first_value(r);
    return &e->cell;
}

void maybe_reclaim() {
    if (g_retired.size() >= g_reclaim_at) array_reclaim();
}

// Resetting a Cell (cell_reset, cell_release) reaches here. For an array
// variable every element goes; for an element Cell that stands for its array
// (a parameter bound to an element) the whole array goes, while that Cell is
// kept until the next reclaim because the reset goes on using it.
void reset_hook(Cell* c) {
    if (!c->array) return;
    if (c->array->kind == kNodeRoot) {
        free_root(static_cast<ArrayRoot*>(c->array));
        return;
    }
    Elem* e = static_cast<Elem*>(c->array);
    if (!e->level) return;
    ArrayRoot* r = e->level->root;
    Cell* v = r->cell;
    g_keep_one = e;
    free_root(r);
    g_keep_one = nullptr;
    cell_set_empty(v);
    cell_drop_regex(v);
}

void refill_text(Cell* c, std::string_view t) { refill_text_as(c, t, false); }

// True when the executor holds an element Cell of r: such a Cell must leave
// the array (detached, with its value) rather than be reused.
bool holds_element_of(const ArrayRoot* r) {
    if (!g_array_held_cells) return false;
    struct Ctx {
        const ArrayRoot* r;
        bool found;
    } ctx{r, false};
    g_array_held_cells(
        [](const Cell* c, void* p) {
            auto* x = static_cast<Ctx*>(p);
            if (c && c->array && c->array->kind == kNodeElem) {
                const Elem* e = static_cast<const Elem*>(c->array);
                if (e->level && e->level->root == x->r) x->found = true;
            }
        },
        &ctx);
    return ctx.found;
}

}  // namespace

// ---- find and create ---------------------------------------------------------

namespace {
// The array when the reference is one integer subscript of an array
// variable whose first level is dense (found by offset), else null.
inline ArrayRoot* dense_reference(const Cell* base, const Cell* const* subs, int n, int below) {
    if (n != 1 || below > 0 || type_and_depth(subs[0]) != VT_INT || !base->array || base->array->kind != kNodeRoot)
        return nullptr;
    ArrayRoot* r = static_cast<ArrayRoot*>(base->array);
    return r->top.dense ? r : nullptr;
}
}  // namespace

Cell* array_lookup(Cell* base, const Cell* const* subs, int n, int below, bool* found) {
    if (found) *found = false;
    if (!base) return nullptr;
    if (ArrayRoot* r = dense_reference(base, subs, n, below)) {
        Node* x = dense_find(&r->top, subs[0]->v.i);
        if (!x) return nullptr;
        if (found) *found = true;
        return hand_out(r, first_leaf(x));
    }
    if (n <= 0) {
        if (found) *found = true;
        return base;
    }
    Elem* leaf;
    Level* l = select_level(base, below, &leaf);
    if (!l) return nullptr;
    for (int i = 0; i < n; ++i) {
        Node* x = level_find(l, key_of(subs[i]));
        if (!x) return nullptr;
        if (i == n - 1) {
            if (found) *found = true;
            return hand_out(l->root, first_leaf(x));
        }
        if (!is_prefix(x)) return nullptr;  // the path ends at an element above the reference
        l = &as_prefix(x)->child;
    }
    return nullptr;
}

namespace {
Cell* array_element_general(Cell* base, const Cell* const* subs, int n, int below);
}

Cell* array_element(Cell* base, const Cell* const* subs, int n, int below) {
    // The element by its offset, in a frame small enough to need no saved registers.
    if (ArrayRoot* r = dense_reference(base, subs, n, below)) {
        maybe_reclaim();
        if (Node* x = dense_find(&r->top, subs[0]->v.i)) [[likely]]
            return hand_out(r, first_leaf(x));
    }
    return array_element_general(base, subs, n, below);
}

namespace {
__attribute__((noinline)) Cell* array_element_general(Cell* base, const Cell* const* subs, int n, int below) {
    if (n <= 0) return base;
    if (below < 0) below = 0;
    if (below + n > kMaxSubscripts) report_error(E_INTERNAL_ARRAY);
    maybe_reclaim();
    if (!base->array) return make_array(base, subs, n);
    if (n == 1 && below == 0) {
        // One subscript on the first level: the common shape, without the
        // level selection and the path bookkeeping below.
        ArrayRoot* r = root_of(base);
        if (!r) report_error(E_INTERNAL_ARRAY);  // a removed element
        KeyView k = key_of(subs[0]);
        Level* l = &r->top;
        // The hint holds no reference: the text is compared as well, in case
        // the loop variable's text was rewritten or freed since.
        if (k.rep && k.rep == g_hint.rep && g_hint.level == l && g_hint.root == r &&
            r->version == g_hint.version && k.s == node_text(g_hint.node))
            return hand_out(r, first_leaf(g_hint.node));
        if (Node* x = level_find(l, k)) return hand_out(r, first_leaf(x));
        bool first = key_compare(k, l->min) < 0;
        Elem* e = new_elem(r->cell->owner, 1, k.text ? k.s.size() : 0);
        set_key(e, k, true);
        level_add(l, e, first ? 1 : 0);
        ++r->count;
        bump_version(r);
        if (first) make_first(r, e);
        return cell_of(e);
    }
    Elem* leaf;
    Level* l = select_level(base, below, &leaf);
    if (leaf) return extend_leaf(leaf, subs, n);
    if (!l) report_error(E_INTERNAL_ARRAY);  // a removed element, or a level below its own depth
    bool first_path = below == 0 || level_on_first_path(l);
    for (int i = 0; i < n; ++i) {
        KeyView k = key_of(subs[i]);
        Node* x = level_find(l, k);
        if (x) {
            if (i == n - 1) return hand_out(l->root, first_leaf(x));
            if (!is_prefix(x)) return extend_leaf(as_elem(x), subs + i + 1, n - i - 1);
            if (x != l->min) first_path = false;
            l = &as_prefix(x)->child;
            continue;
        }
        bool first = first_path && key_compare(k, l->min) < 0;
        ArrayRoot* r = l->root;
        int depth = (below > 0 ? below : 0) + n;
        Elem* e = new_elem(r->cell->owner, depth);
        Node* top = make_chain(r, k, subs + i + 1, n - i - 1, e);
        level_add(l, top);
        ++r->count;
        bump_version(r);
        if (first) make_first(r, e);
        return cell_of(e);
    }
    return nullptr;
}
}  // namespace

Cell* array_element_int(Cell* base, int32_t key) {
    Cell k;
    k.type = VT_INT;
    k.v.i = key;
    const Cell* p = &k;
    return array_element(base, &p, 1);
}

Cell* array_element_text(Cell* base, std::string_view key) {
    Cell k;
    cell_set_text(&k, key);
    const Cell* p = &k;
    Cell* e = array_element(base, &p, 1);
    cell_set_empty(&k);
    return e;
}

// ---- delete ----------------------------------------------------------------------

bool array_delete(Cell* c, int subs) {
    Elem* given = elem_of(c);
    if (!given || subs < 1 || subs > depth_of(given)) report_error(E_DELETE_NO_ELEMENT);
    maybe_reclaim();
    ArrayRoot* r = given->level->root;
    Cell* var = r->cell;
    take_store(r);
    cell_drop_regex(var);
    // g: the node of the deleted key; rep: the first element under it.
    Node* g = given;
    for (int j = depth_of(given); j > subs; --j) g = g->level->owner;
    Elem* rep = first_leaf(g);
    Level* l = g->level;
    const bool was_first = rep == r->first;
    bump_version(r);
    if (tree_prev(g) || tree_next(g)) {
        // The key goes with everything under it; every other element keeps
        // its Cell. When the array's first element went, the next one is
        // first: the variable shows its value from now on.
        level_erase(l, g);
        dispose_group(r, g, nullptr);
        if (was_first) {
            r->first = first_leaf(r->top.min);
            var->depth = r->first->cell.depth;
            show_first_value(r);
        }
        return was_first;
    }
    // The only key of its level.
    if (was_first && depth_of(rep) == 1) {
        free_root(r);
        cell_set_empty(var);
        return true;
    }
    if (g != rep) {
        // Everything under g except rep's own path goes.
        for (Node* x = rep; x != g; x = x->level->owner) {
            Level* lx = x->level;
            if (lx->count == 1) continue;
            std::vector<Node*> others;
            for (Node* y = tree_first(lx); y; y = tree_next(y))
                if (y != x) others.push_back(y);
            level_build(lx, &x, 1);
            for (Node* y : others) {
                y->left = y->right = y->parent = nullptr;
                y->level = nullptr;
                dispose_group(r, y, nullptr);
            }
        }
    }
    cell_drop_regex(&rep->cell);
    cell_set_empty(&rep->cell);
    if (was_first) show_first_value(r);
    return was_first;
}

void array_clear(Cell* c) {
    ArrayRoot* r = root_of(c);
    Cell* v = r ? r->cell : c;
    // An element Cell standing for its array is still the caller's to use.
    g_keep_one = (r && c != v) ? elem_of(c) : nullptr;
    if (r) free_root(r);
    g_keep_one = nullptr;
    cell_set_empty(v);
    cell_drop_regex(v);
}

uint32_t array_count(const Cell* c) {
    ArrayRoot* r = root_of(c);
    return r ? r->count : 0;
}

uint32_t array_level_count(Cell* c, int below) {
    Elem* leaf;
    Level* l = select_level(c, below, &leaf);
    return l ? l->count : 0;
}

bool array_is_element(const Cell* c) { return c && c->array && c->array->kind == kNodeElem; }

// ---- walking one level --------------------------------------------------------

ArrayIter::~ArrayIter() { finish(); }

void ArrayIter::finish() {
    for (ArrayKey& k : prefix_) release_key(k);
    prefix_.clear();
    release_key(next_key_);
    has_next_ = false;
    root_ = nullptr;
    next_node_ = nullptr;
    ArrayIterAccess::unlink(this);
}

bool ArrayIter::start(Cell* c, int below) {
    finish();
    Elem* leaf;
    Level* l = select_level(c, below, &leaf);
    Node* first = l ? tree_first(l) : nullptr;
    if (!first) return false;
    take_store(l->root);  // the elements handed out hold their current values
    for (Level* up = l; up->owner; up = up->owner->level) prefix_.push_back(hold_key(up->owner));
    std::reverse(prefix_.begin(), prefix_.end());
    root_ = l->root;
    next_key_ = hold_key(first);
    next_node_ = first;
    has_next_ = true;
    version_ = root_->version;
    ArrayIterAccess::link(this);
    return true;
}

bool ArrayIter::next(Cell* key, Cell** elem) {
    if (!root_ || !has_next_) {
        finish();
        return false;
    }
    Node* x;
    if (root_->version == version_) {
        x = static_cast<Node*>(next_node_);
    } else {
        // The shape changed: find the level again by its keys, then the first
        // key at or after the one taken.
        Level* l = &root_->top;
        for (const ArrayKey& pk : prefix_) {
            Node* p = level_find(l, view_of(pk));
            if (!p || !is_prefix(p)) {
                finish();
                return false;
            }
            l = &as_prefix(p)->child;
        }
        x = level_lower_bound(l, view_of(next_key_));
        if (!x) {
            finish();
            return false;
        }
    }
    Node* n = tree_next(x);
    release_key(next_key_);
    if (n) next_key_ = hold_key(n);
    has_next_ = n != nullptr;
    next_node_ = n;
    version_ = root_->version;
    if (elem) *elem = cell_of(first_leaf(x));
    store_key(key, x);  // may not change the array's shape
    if (key->depth) [[unlikely]]
        array_sync_slow(key);  // a loop variable that is an array or a first element
    if (x->text_key && is_string_type(key->type)) g_hint = {root_, root_->version, x->level, x, key->v.s};
    return true;
}

bool array_next_key(Cell* c, int below, const Cell* key, Cell* next, bool* has_next) {
    *has_next = false;
    Elem* leaf;
    Level* l = select_level(c, below, &leaf);
    if (!l) return false;
    Node* x = level_find(l, key_of(key));
    if (!x) return false;
    if (Node* n = tree_next(x)) {
        *has_next = true;
        store_key(next, n);
    }
    return true;
}

// ---- the variable's copy of its first element ------------------------------------

Cell* array_sync_slow(Cell* c) {
    if (!c->array) return nullptr;
    if (c->array->kind == kNodeRoot) {
        ArrayRoot* r = static_cast<ArrayRoot*>(c->array);
        take_store(r);
        show_first_value(r);
        return nullptr;
    }
    Elem* e = static_cast<Elem*>(c->array);
    if (!e->level) return nullptr;
    ArrayRoot* r = e->level->root;
    // The array changed: the expression compiled from its elements goes.
    if (r->cell->regex_cache) cell_drop_regex(r->cell);
    if (e != r->first) return nullptr;
    show_first_value(r);
    return r->cell;
}

void array_unshare_first(Cell* c) {
    if (!c->depth || !c->array || c->array->kind == kNodeRoot) return;
    Elem* e = static_cast<Elem*>(c->array);
    if (!e->level) return;
    ArrayRoot* r = e->level->root;
    if (e != r->first) return;
    take_store(r);  // a scalar stored into the variable is the element's value first
    hide_first_value(r);
}

void array_stored(Cell* c, void (*hook)(Cell* c)) {
    Cell* var = c->depth ? array_sync_slow(c) : nullptr;
    if (!hook) return;
    hook(c);
    if (var && var->slot == kPermanentSlot) hook(var);
}

// ---- deferred freeing -----------------------------------------------------------

void array_reclaim() {
    if (g_retired.empty()) return;
    std::vector<const Cell*> held;
    if (g_array_held_cells)
        g_array_held_cells([](const Cell* c, void* ctx) { static_cast<std::vector<const Cell*>*>(ctx)->push_back(c); },
                           &held);
    std::sort(held.begin(), held.end());
    std::vector<Elem*> kept;
    for (Elem* e : g_retired) {
        if (std::binary_search(held.begin(), held.end(), static_cast<const Cell*>(&e->cell)))
            kept.push_back(e);
        else
            free_elem(e);
    }
    g_retired.swap(kept);
    g_reclaim_at = std::max<std::size_t>(1024, 2 * g_retired.size());
}

std::size_t array_retired_count() { return g_retired.size(); }

// ---- shared with array_ops.cpp ---------------------------------------------------

namespace array_detail {
ArrayRoot* root(const Cell* c) { return root_of(c); }
Elem* elem(const Cell* c) { return elem_of(c); }
Cell* cell(Elem* e) { return cell_of(e); }
Elem* first(Node* x) { return first_leaf(x); }
Elem* next(Elem* e) { return next_leaf(e); }
ArrayRoot* make_root(Cell* c) { return new_root(c); }
Elem* make_elem(const StrRep* owner, int depth, std::size_t key_len) { return new_elem(owner, depth, key_len); }
Prefix* make_prefix(ArrayRoot* r) { return new_prefix(r); }
void copy_key(Node* dst, const Node* src) { set_key(dst, node_key(src)); }
void set_int_key(Node* n, int32_t i) {
    KeyView k;
    k.i = i;
    set_key(n, k);
}
void release(ArrayRoot* r) { free_root(r); }
void pre_change() { maybe_reclaim(); }
void take_scalar_store(ArrayRoot* r) { take_store(r); }
void show_first(ArrayRoot* r) { show_first_value(r); }

namespace {
// Writes the pieces over the texts of the elements in `list`.
template <bool Classify, class P>
inline __attribute__((always_inline)) void refill_elements(P* const* list, std::size_t keep,
                                                           const std::string_view* items, const StrRep* owner) {
    for (std::size_t i = 0; i < keep; ++i) {
        Elem* e = as_elem(list[i]);
        e->cell.owner = owner;
        if (e->cell.regex_cache) cell_drop_regex(&e->cell);
        refill_text_as(&e->cell, items[i], Classify);
    }
}
}  // namespace

bool refill_texts(Cell* var, const std::string_view* items, std::size_t n, int32_t first,
                  bool classify) {
    ArrayRoot* r = root_of(var);
    if (!r || r->cell != var || var->depth != 1 || r->count != r->top.count || n == 0) return false;
    if (holds_element_of(r)) return false;
    take_store(r);
    hide_first_value(r);
    static std::vector<Node*> nodes;
    nodes.clear();
    // With the same integer keys as before the level's tree and index stay.
    bool same_keys = r->count == n;
    LevelDense* const run = r->top.dense;
    Node* const* const run_nodes = run ? run->slot() + run->head : nullptr;
    if (run) {
        for (std::size_t i = 0; i < r->count; ++i)
            if (is_prefix(run_nodes[i])) {
                show_first_value(r);
                return false;
            }
    }
    if (run && same_keys && run->first == first) {
        // The same elements under the same keys: only their texts change;
        // the level's tree and the dense run stay as they are.
        maybe_reclaim();
        ArrayIterAccess::end_walks(r);
        bump_version(r);
        cell_drop_regex(var);
        const StrRep* owner = element_owner(var->owner);
        if (classify)
            refill_elements<true>(run_nodes, n, items, owner);
        else
            refill_elements<false>(run_nodes, n, items, owner);
        show_first_value(r);
        return true;
    }
    if (run) {
        // The level is a dense run: its elements in key order, no walk.
        nodes.assign(run_nodes, run_nodes + r->count);
        same_keys = false;  // the same count under other keys
    } else {
        int64_t want = first;
        for (Node* x = tree_first(&r->top); x; x = tree_next(x), ++want) {
            if (is_prefix(x)) {
                show_first_value(r);
                return false;
            }
            if (x->text_key || x->key.i != want) same_keys = false;
            nodes.push_back(x);
        }
    }
    maybe_reclaim();
    // What clearing the array would do: walks over it end, its cached
    // expression goes, surplus elements are freed (none is held).
    ArrayIterAccess::end_walks(r);
    bump_version(r);
    cell_drop_regex(var);
    const StrRep* owner = element_owner(var->owner);
    std::size_t m = nodes.size();
    std::size_t keep = std::min(m, n);
    for (std::size_t i = keep; i < m; ++i) {
        Elem* e = as_elem(nodes[i]);
        e->level = nullptr;
        free_elem(e);
    }
    nodes.resize(keep);
    if (classify)
        refill_elements<true>(nodes.data(), keep, items, owner);
    else
        refill_elements<false>(nodes.data(), keep, items, owner);
    for (std::size_t i = keep; i < n; ++i) {
        Elem* e = new_elem(var->owner, 1);
        cell_set_text(&e->cell, items[i], VT_STRING);
        if (classify) cell_classify(&e->cell);
        nodes.push_back(e);
    }
    if (!same_keys) {
        for (std::size_t i = 0; i < n; ++i) {
            drop_key(nodes[i]);
            KeyView k;
            k.i = static_cast<int32_t>(first + static_cast<int64_t>(i));
            set_key(nodes[i], k);
        }
        level_build(&r->top, nodes.data(), n);
        r->count = static_cast<uint32_t>(n);
    }
    r->first = as_elem(nodes[0]);
    show_first_value(r);
    return true;
}
}  // namespace array_detail

}  // namespace orvik
