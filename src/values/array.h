// Associative arrays: any Cell becomes an array when it is subscripted. Each
// bracket pair selects one level; the elements of one array may have different
// numbers of levels. Keys are kept in order at every level (integer keys
// ascending, then text keys in byte order), and the array variable used as a
// scalar reads and writes its first element. Each level is a balanced tree (O(log n)) with a
// hash index once it is large, so hits and insertions there are O(1) expected;
// the order of new keys is completed lazily, when something walks the level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "eval/builtin.h"
#include "values/cell.h"

namespace orvik {

// Terms used below.
// - An array variable R: a Cell with depth > 0 whose elements hang below it. It
//   stands for its first element: its value is a copy of that element's value
//   (see array_sync) and its depth that element's number of subscripts.
// - An element: a Cell owned by an array (owner name = the array's), never
//   the variable's. It stays the same Cell for as long as the element exists,
//   whatever is created or deleted around it, so a reference held during an
//   expression or a call still denotes its element. Element Cells are never
//   released by cell_release; they go only through this API.
// - Subscripts: Cells, first subscript first. A string (type 2) or a
//   regular-expression constant (type 1) gives a text key; every other type an
//   integer key (its value converted to a 32-bit integer: a field holding 10
//   selects the same element as the integer 10, a float is truncated).
// - `below`: the number of leading subscripts of c's own path that select the
//   level to work in: 0 = the array's first level; u = the level under the
//   first u subscripts of element c (for `k in a[i]`, `for (k in a[i])`).
// - A prefix reference (fewer subscripts than the elements under it have)
//   denotes the first element under that prefix.
// - An element Cell used whole where an array is expected (a function
//   parameter bound to an element) stands for the whole array it belongs to.
// - This library installs g_array_reset: cell_reset and cell_release of an
//   array variable delete its elements. A Cell's elements are moved to another
//   Cell only by array_move.

constexpr int kMaxSubscripts = 255;  // the Cell's depth byte

struct ArrayRoot;  // the elements of one array (array_tree.h)

// One subscript key: an integer, or a text (a counted reference when held;
// a text that its node holds in itself is copied into `b` instead, `s`
// staying null).
struct ArrayKey {
    uint8_t text = 0;
    uint8_t len = 0;  // of a text in b
    int32_t i = 0;
    StrRep* s = nullptr;
    char b[32] = {};
};

// ---- find, create, delete --------------------------------------------------
// The element with these subscripts, created when absent (a scalar base becomes
// an array and keeps its value as its first element's value; an element whose
// subscripts are a prefix of the reference is extended and keeps its value).
// More than 255 levels: error 4040.
Cell* array_element(Cell* base, const Cell* const* subs, int n, int below = 0);
// Lookup only, for `in` and `delete`: never creates. Null when absent;
// `found` (optional) tells whether it was found.
Cell* array_lookup(Cell* base, const Cell* const* subs, int n, int below = 0,
                   bool* found = nullptr);
inline bool array_in(Cell* c, int below, const Cell* key) {
    return array_lookup(c, &key, 1, below) != nullptr;
}
// Fast paths for built-ins that fill arrays (one subscript, always created).
Cell* array_element_int(Cell* base, int32_t key);
Cell* array_element_text(Cell* base, std::string_view key);

// `delete` of the element `elem` reached with `subs` subscripts: the element,
// or with fewer subscripts than it has, every element with that prefix, goes;
// every other element keeps its Cell, and when the array's first element went
// the variable stands for the next one. When the key is the only one of its
// level, its first element stays, emptied, with its subscripts (the others
// under that key go), except that an array whose only element has one level
// becomes an empty scalar. Drops the array's cached expression. A null elem, a Cell that
// is not an element, or subs outside 1..depth: error 4090. True when the
// variable's own value changed (its first element went or was emptied): the
// caller then calls special_assigned for it.
bool array_delete(Cell* elem, int subs);
// Deletes every element: the Cell becomes an empty scalar (type 0, depth 0).
void array_clear(Cell* c);

// Number of elements of the array c belongs to (0 for a scalar).
uint32_t array_count(const Cell* c);
// Number of keys at the level selected by `below` (0 when there is none).
uint32_t array_level_count(Cell* c, int below);
// True when c is an element Cell that is not its array variable.
bool array_is_element(const Cell* c);

// ---- iteration over one level (the `for (k in a)` statement) ----------------
// Visits the keys of one level in order, yielding each key as its natural type
// (integer keys as type 6, text keys as type 2 sharing the stored text). The
// key after the current one is taken before the body runs (as the statement
// requires); a step then yields the first key at or after it that exists at
// that moment. So: keys deleted before they are reached are skipped, keys
// added behind the taken one are visited, keys added before it are not, and
// when the level itself goes (its prefix deleted, the array cleared or reset)
// the walk ends. Changing the array never invalidates a walk.
class ArrayIter {
public:
    ArrayIter() = default;
    ~ArrayIter();
    ArrayIter(const ArrayIter&) = delete;
    ArrayIter& operator=(const ArrayIter&) = delete;

    // Starts on the level selected by `below`; false when it has no keys.
    bool start(Cell* c, int below);
    // Stores the next key in `key` (its text dropped first) and, optionally,
    // the first element under that key; false at the end.
    bool next(Cell* key, Cell** elem = nullptr);

private:
    friend struct ArrayIterAccess;
    ArrayRoot* root_ = nullptr;      // null once the walk has ended
    std::vector<ArrayKey> prefix_;   // keys above the level (text refs held)
    ArrayKey next_key_;              // the key taken before the body ran (ref held)
    bool has_next_ = false;
    uint64_t version_ = 0;
    void* next_node_ = nullptr;  // valid while the array's version is unchanged
    ArrayIter* prev_ = nullptr;  // registry of live walks
    ArrayIter* succ_ = nullptr;
    bool linked_ = false;
    void finish();
};

// The key after `key` at the level selected by `below` (the ARGV/ARGI walk):
// false when `key` is not there; otherwise `*has_next` tells whether a key
// follows, and `next` receives it.
bool array_next_key(Cell* c, int below, const Cell* key, Cell* next, bool* has_next);

// ---- whole-array operations ------------------------------------------------
// Applies fn to every element Cell in order (the array variable first); a
// scalar gets fn once. fn must not add or delete elements.
void array_walk(Cell* c, void (*fn)(Cell* elem, void* ctx), void* ctx);
// Deep copy: target (or, when null, a new temporary Cell named `owner`) takes
// the source's shape, keys and values (texts shared); every element is owned
// by `owner`. Copying an array onto itself keeps it. Returns the target.
Cell* array_copy(Cell* target, Cell* source, const StrRep* owner);
// Moves a temporary array (no owner name) into dst: dst's elements are
// deleted, dst takes src's value, depth and elements (all renamed to dst's
// owner); src is left an empty scalar.
void array_move(Cell* dst, Cell* src);
// Gives every element of c's array (and c) the owner name.
void array_set_owner(Cell* c, const StrRep* owner);
// Element-wise array op array: for every element of `left`, the element of
// `right` with the same subscripts at every level (a prefix in `right`
// standing for its first element) is found without creating; when there is
// one, op(left element, right element). Other elements are unchanged.
void array_combine(Cell* left, Cell* right, void (*op)(Cell* target, Cell* source, void* ctx),
                   void* ctx);
// Shifts the values of one level list `count` places toward its front (the
// first takes the second's value, ..., the last the first's; a negative count
// shifts the other way); keys stay. The list is the level given by `subs`, the
// subscript count of the reference (level 1 for a whole array), that holds
// c's path. Drops the array's cached expression. Returns the list's first
// element; an empty list or a scalar changes nothing and returns c.
Cell* array_rotate(Cell* c, int subs, int32_t count);
// The `rotate` built-in: its argument must reach a Cell with depth > 0, else
// error 4270. Returns the rotated list's first element.
Cell* bi_rotate(BuiltinArgs& args);

// The element's subscripts in level order joined by the text of SUBSEP (for
// MATCH_INDEX); an array variable gives its first element's; a scalar "".
std::string array_subscript_text(const Cell* elem);

// Fills `var` with string elements under the integer subscripts first,
// first+1, ... (deleting what it held; an empty list leaves an empty scalar).
// With `classify`, texts that look like numbers get types 3 and 4 (split).
void array_store_texts(Cell* var, const std::string_view* items, std::size_t n, int32_t first,
                       bool classify);
// The same from 0, unclassified (ARGV).
void array_store_strings(Cell* var, const std::vector<std::string>& items);
// ENVIRON from the environment strings (the driver's g_store_environ hook).
void array_store_environ(const std::vector<std::string>& entries);

// ---- the variable's copy of its first element ---------------------------------
// An array variable's Cell holds a copy of its first element's value, so
// whoever reads the variable as a scalar reads that element. Every operation
// of this API keeps the copy current; a store from outside into the first
// element's Cell, or into the variable as a scalar, is settled by array_sync
// on the Cell stored into or read: a variable whose value was replaced gives
// that value to its first element, then shows the first element's value.
// Readers of a variable Cell with depth > 0 call it before reading, writers
// of an element Cell after writing, and this API before it hands out the
// first element's Cell. (Had both the variable and its first element been
// stored into with no sync between them, one of the two values would be
// lost. The executor follows its stores by one, except a postfix increment,
// which the next read of the variable settles.)
// For an element that was stored into, the array's compiled expression (an
// array used as a pattern) is dropped. Returns the variable when c is an
// element that is its first (the variable's value then changed with c's:
// its special effects are due too).
Cell* array_sync_slow(Cell* c);
inline void array_sync(Cell* c) {
    if (c->depth) [[unlikely]]
        array_sync_slow(c);
}
// Before a change of element c's text in place: when c is its array's first
// element, the variable drops its copy of that text, so that c may be its
// only owner; the array_sync (or array_stored) that follows the change shows
// the variable's value again. Anything else is left as it is.
void array_unshare_first(Cell* c);
// After a store into c: array_sync, then the special-variable hook for c
// and, when c is the first element of a built-in variable's array, for that
// variable.
void array_stored(Cell* c, void (*hook)(Cell* c));

// ---- references that outlive a deletion -------------------------------------
// The executor may hold element Cells across calls that delete elements (a
// ValueRef on the stack while a function deletes the element, a parameter
// bound to an element, a `for` loop variable that is an element). Once this
// hook is set, removed elements are kept as detached Cells and freed by
// array_reclaim (or automatically when many accumulate, at the start of a call
// into this API) unless the hook reports them still held. The hook must report
// every Cell pointer the executor holds across calls into this API. When unset,
// removed elements are freed at once.
using CellVisitor = void (*)(const Cell* c, void* ctx);
extern void (*g_array_held_cells)(CellVisitor visit, void* ctx);
void array_reclaim();
// Elements removed but not yet freed (for tests).
std::size_t array_retired_count();

}  // namespace orvik
