// Inside the arrays library: an array is a tree of levels. A level holds the
// distinct keys under one prefix as an AVL tree of nodes; once it is large it
// also has a hash index, and new keys wait in a pending list until something
// needs their order. A level whose keys are a run of consecutive integers is
// instead a dense run of node pointers found by offset (no tree, no index).
// A node is either an element (a leaf holding its Cell) or a prefix whose own
// level holds the keys below it. Only array*.cpp include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "values/array.h"

namespace orvik {

enum : uint8_t { kNodeElem = 1, kNodePrefix = 2, kNodeRoot = 3 };

// What a Cell's `array` pointer points at: its element node (for an element
// Cell) or its ArrayRoot (for an array variable).
struct ArrayData {
    uint8_t kind = 0;
};

struct Level;
struct LevelIndex;
struct LevelDense;

struct Node : ArrayData {
    uint8_t text_key : 1 = 0;  // 0 integer key, 1 text key
    uint8_t pending : 1 = 0;   // in the level's pending list, not yet in its tree
    uint8_t short_key : 1 = 0;  // a text key of key_len bytes held in the node, not in a StrRep:
    uint8_t tail_key : 1 = 0;   // in its tail (after an element's Cell) rather than in key.b
    uint8_t room : 2 = 0;       // an element's tail size class (kTailRoom), for its whole life
    int8_t balance = 0;        // height(right) - height(left)
    uint8_t key_len = 0;       // of a short key
    uint32_t hash = 0;         // of the key; never 0
    Node* left = nullptr;
    Node* right = nullptr;     // for a pending node: the next pending node
    Node* parent = nullptr;    // within the level's tree
    Level* level = nullptr;  // null once the node is out of every array
    union {
        int32_t i;
        StrRep* s;  // a counted reference
        char b[8];  // a short key's bytes
    } key{};
};

// Text keys this short live in the node itself: no allocation of their own.
constexpr std::size_t kShortKey = sizeof(Node::key);
// Longer ones up to the largest tail live after an element's Cell, in a
// node allocated that much larger (by size class), instead of in a StrRep
// of their own with its header and allocator overhead.
constexpr uint8_t kTailRoom[4] = {0, 16, 24, 32};

inline const char* tail_of(const Node* n);

inline std::string_view node_text(const Node* n) {
    if (n->short_key) return std::string_view(n->tail_key ? tail_of(n) : n->key.b, n->key_len);
    return n->key.s->view();
}

struct Level {
    Node* tree = nullptr;
    Node* min = nullptr;      // the node with the smallest key (tree or pending)
    Node* pending = nullptr;  // keys added since the tree was last completed
    Node* owner = nullptr;    // the prefix node above; null for the first level
    ArrayRoot* root = nullptr;
    uint32_t count = 0;       // nodes in this level, pending ones included
    uint32_t npending = 0;
    LevelIndex* index = nullptr;  // every node, pending ones included
    // Non-null while the level is a dense run; tree, pending and index are
    // then empty and the nodes' tree links null.
    LevelDense* dense = nullptr;
};

// The nodes of a dense level in key order: slot()[head + j] holds the key
// first + j, for j below the level's count. Room on both sides lets keys
// come and go at either end in O(1); any other change turns the level back
// into a tree. The slots follow this header in the same allocation.
struct alignas(8) LevelDense {
    uint32_t head = 0;
    uint32_t cap = 0;
    int32_t first = 0;
    Node** slot() { return reinterpret_cast<Node**>(this + 1); }
    Node* const* slot() const { return reinterpret_cast<Node* const*>(this + 1); }
};
static_assert(sizeof(LevelDense) % alignof(Node*) == 0);

// The node of a dense level with integer key i, or null.
inline Node* dense_find(const Level* l, int32_t i) {
    const LevelDense* d = l->dense;
    const uint32_t off = static_cast<uint32_t>(i) - static_cast<uint32_t>(d->first);
    return off < l->count ? d->slot()[d->head + off] : nullptr;
}

struct Elem : Node {
    Cell cell;  // the element's value; this Cell stays the element's while it exists
};

struct Prefix : Node {
    Level child;
};

struct ArrayRoot : ArrayData {
    Level top;
    Cell* cell = nullptr;   // the array variable
    Elem* first = nullptr;  // the first element, whose value `cell` shows
    // The variable's Cell shows a copy of the first element's value, so that
    // reading the variable as a scalar needs no redirection; the element's
    // own Cell holds the value itself. `shown_*` is the copy as last made: a
    // variable whose value differs from it was stored into as a scalar, and
    // that value goes to the first element (array_sync).
    uint8_t shown_type = VT_EMPTY;
    decltype(Cell::v) shown_v{};
    uint64_t version = 0;   // bumped by every change of shape
    uint32_t count = 0;     // elements
    // Nodes of the first level last found by a text key, in pairs of slots
    // chosen by the key's first bytes and length; they hold while
    // recent_version == version (no node was added, removed or replaced
    // since), so a few keys used over and over skip the tree descent.
    static constexpr unsigned kRecent = 16;
    uint64_t recent_version = 0;
    Node* recent[kRecent] = {};
};

inline Elem* as_elem(Node* n) { return static_cast<Elem*>(n); }
inline const char* tail_of(const Node* n) { return reinterpret_cast<const char*>(static_cast<const Elem*>(n) + 1); }
inline Prefix* as_prefix(Node* n) { return static_cast<Prefix*>(n); }
inline bool is_prefix(const Node* n) { return n->kind == kNodePrefix; }

// A key being searched for; `rep` is the text to share when a node keeps it.
struct KeyView {
    uint8_t text = 0;
    int32_t i = 0;
    std::string_view s;
    StrRep* rep = nullptr;
    mutable uint32_t hash = 0;  // key_hash's result once computed (never 0)
};

uint32_t key_hash(const KeyView& k);
KeyView node_key(const Node* n);
// Negative, 0 or positive as k sorts before, equal to or after n's key:
// integers before texts, integers as signed numbers, texts byte by byte.
int key_compare(const KeyView& k, const Node* n);

// ---- levels ----------------------------------------------------------------------
// The order-dependent calls (first, next, previous, lower bound, erase,
// replace) complete the level's tree from its pending list first; that moves
// no node and changes nothing a walk can see.
Node* tree_first(Level* l);
Node* tree_next(const Node* n);
Node* tree_prev(const Node* n);
void level_flush(Level* l);
// The node with key k, or null (no order needed).
Node* level_find(Level* l, const KeyView& k);
// The first node whose key is not before k, or null.
Node* level_lower_bound(Level* l, const KeyView& k);
// Adds a node whose key (set, with its hash) is not yet in the level.
// `below_min`: 1 or 0 when the caller already compared the key with the
// level's minimum (1: it sorts before it), -1 when not.
void level_add(Level* l, Node* n, int below_min = -1);
void level_erase(Level* l, Node* n);
// `nu` takes old's place, key and hash; old is left outside with no key.
void level_replace(Level* l, Node* old, Node* nu);
// The level, which must be empty or hold exactly these nodes already
// (index included, `same_nodes`), becomes `nodes` (sorted, distinct keys);
// a run of consecutive integer keys becomes a dense level.
void level_build(Level* l, Node* const* nodes, std::size_t n, bool same_nodes = false);
void level_drop_index(Level* l);
// Empties a level that is going away: fn receives what is left to free (a
// dense level's every node, with null tree links; a tree level's root and
// pending list head, to be walked through their links), then the level's
// index and dense run are freed.
template <class F>
void level_release(Level* l, F&& fn) {
    if (LevelDense* d = l->dense) {
        for (uint32_t j = 0; j < l->count; ++j) fn(d->slot()[d->head + j]);
        std::free(d);
        l->dense = nullptr;
    } else {
        if (l->tree) fn(l->tree);
        if (l->pending) fn(l->pending);
    }
    l->tree = l->pending = l->min = nullptr;
    l->npending = 0;
    l->count = 0;
    level_drop_index(l);
}
// Makes the level's index compare every node it meets, as it does once an
// address needs more than 48 bits (for tests of that mode).
void level_untag_index(Level* l);

// ---- shared by array.cpp and array_ops.cpp -----------------------------------
namespace array_detail {
ArrayRoot* root(const Cell* c);   // the array a Cell belongs to, or null
Elem* elem(const Cell* c);        // the element a Cell stands for, or null
Cell* cell(Elem* e);              // the Cell holding e's value
Elem* first(Node* x);             // the first element under a node
Elem* next(Elem* e);              // the next element of the whole array
ArrayRoot* make_root(Cell* c);
Elem* make_elem(const StrRep* owner, int depth, std::size_t key_len = 0);  // key_len: see new_elem
Prefix* make_prefix(ArrayRoot* r);
void copy_key(Node* dst, const Node* src);
void set_int_key(Node* n, int32_t i);
void release(ArrayRoot* r);       // every element goes; the variable keeps its value
void pre_change();                // frees retired elements when many have accumulated
void take_scalar_store(ArrayRoot* r);  // a value stored into the variable goes to the first element
void show_first(ArrayRoot* r);         // the variable shows the first element's value again
// Refills an array whose elements all sit on its first level, none of them
// held by the executor, with string elements under first, first+1, ...:
// the element nodes are reused instead of freed and made again. False (and
// nothing changed) when the array does not qualify.
bool refill_texts(Cell* var, const std::string_view* items, std::size_t n, int32_t first,
                  bool classify);
}  // namespace array_detail

// Checks every invariant of the array under c (tree shape, balance, order,
// parents, counts, depths, index); false with a reason when one fails.
bool array_check(const Cell* c, std::string* why);

}  // namespace orvik
