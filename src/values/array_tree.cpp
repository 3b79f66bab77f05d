// The levels of arrays: an intrusive AVL tree per level (nodes never move, so
// element Cells keep their addresses), key order and hashing, a linear-probing
// hash index that large levels add for O(1) hits, the pending list that lets a
// large level take new keys without a tree descent, dense levels (a run of
// consecutive integer keys found by offset), balanced bulk building, and the
// invariant checker the tests use.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "values/array_tree.h"
#include "values/reference.h"

namespace orvik {

// ---- keys --------------------------------------------------------------------

// A per-process seed, so that input cannot be crafted to collide; no order
// the program shows depends on the hashes. A hash reads it as a plain global
// (no initialisation guard); it is set before any other static initialiser
// runs, so no array ever hashes with another seed.
static uint64_t g_hash_seed = 0;

__attribute__((constructor(101))) static void make_hash_seed() {
    uint64_t v = reinterpret_cast<uintptr_t>(&v) * 0x9E3779B97F4A7C15ull;  // fallback: the stack address
    try {
        std::random_device rd;
        v ^= (static_cast<uint64_t>(rd()) << 32) ^ rd();
    } catch (...) {
    }
    g_hash_seed = v;
}

static inline __attribute__((always_inline)) uint32_t hash_text(const char* p, std::size_t n) {
    uint64_t h = g_hash_seed ^ (static_cast<uint64_t>(n) * 0xC2B2AE3D27D4EB4Full);
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
        p += 8;
        n -= 8;
    }
    // The last 1..7 bytes in at most two loads (they may overlap; the length
    // is already mixed in).
    uint64_t w = 0;
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        w = (static_cast<uint64_t>(a) << 32) | b;
    } else if (n) {
        auto u = [](char c) { return static_cast<uint64_t>(static_cast<unsigned char>(c)); };
        w = u(p[0]) | (u(p[n / 2]) << 8) | (u(p[n - 1]) << 16);
    }
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Inlined where a lookup hashes its key, so that a probe makes no call.
static inline __attribute__((always_inline)) uint32_t key_hash_inline(const KeyView& k) {
    if (k.hash) return k.hash;
    uint32_t h;
    if (k.text) {
        h = hash_text(k.s.data(), k.s.size());
    } else {
        h = static_cast<uint32_t>(k.i) ^ static_cast<uint32_t>(g_hash_seed >> 32);
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
    }
    k.hash = h ? h : 1;  // 0 marks an empty index slot
    return k.hash;
}

uint32_t key_hash(const KeyView& k) { return key_hash_inline(k); }

KeyView node_key(const Node* n) {
    KeyView k;
    k.text = n->text_key;
    if (n->text_key) {
        k.s = node_text(n);
        if (!n->short_key) k.rep = n->key.s;
    } else {
        k.i = n->key.i;
    }
    return k;
}

// The first min(n, 8) bytes of p as a big-endian word, zero past the text:
// two such words order as the bytes do (unsigned), and equal words leave the
// rest to the lengths or the bytes after the eighth. Loads stay inside the
// text (they may overlap).
static inline uint64_t prefix_word(const char* p, std::size_t n) {
    if (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return __builtin_bswap64(w);
    }
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        return (static_cast<uint64_t>(__builtin_bswap32(a)) << 32) |
               (static_cast<uint64_t>(__builtin_bswap32(b)) << (8 * (8 - n)));
    }
    if (!n) return 0;
    auto u = [](char c) { return static_cast<uint64_t>(static_cast<unsigned char>(c)); };
    return (u(p[0]) << 56) | (u(p[n / 2]) << (56 - 8 * (n / 2))) | (u(p[n - 1]) << (56 - 8 * (n - 1)));
}

// Byte order of two texts, shorter first on a common prefix; most keys part
// within their first eight bytes, which takes no call.
// `x` is prefix_word(a, la), which a search computes once.
static inline int text_order(uint64_t x, const char* a, std::size_t la, const char* b, std::size_t lb) {
    const uint64_t y = prefix_word(b, lb);
    if (x != y) return x < y ? -1 : 1;
    if (la > 8 && lb > 8) {
        int c = std::memcmp(a + 8, b + 8, std::min(la, lb) - 8);  // memcmp compares unsigned bytes
        if (c) return c;
    }
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

int key_compare(const KeyView& k, const Node* n) {
    if (k.text != n->text_key) return k.text ? 1 : -1;
    if (!k.text) return k.i < n->key.i ? -1 : (k.i > n->key.i ? 1 : 0);
    std::string_view b = node_text(n);
    // One word each when both have eight bytes; shorter texts cost less
    // through memcmp than building their words.
    if (k.s.size() >= 8 && b.size() >= 8)
        return text_order(prefix_word(k.s.data(), k.s.size()), k.s.data(), k.s.size(), b.data(), b.size());
    std::size_t m = std::min(k.s.size(), b.size());
    int c = m ? std::memcmp(k.s.data(), b.data(), m) : 0;  // memcmp compares unsigned bytes
    if (c) return c;
    return k.s.size() < b.size() ? -1 : (k.s.size() > b.size() ? 1 : 0);
}

// Equal byte strings of length n; up to 16 bytes in at most two pairs of
// loads (they may overlap) instead of a call.
static inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n >= 4 && n <= 16) {
        if (n >= 8) {
            uint64_t x0, y0, x1, y1;
            std::memcpy(&x0, a, 8);
            std::memcpy(&y0, b, 8);
            std::memcpy(&x1, a + n - 8, 8);
            std::memcpy(&y1, b + n - 8, 8);
            return ((x0 ^ y0) | (x1 ^ y1)) == 0;
        }
        uint32_t x0, y0, x1, y1;
        std::memcpy(&x0, a, 4);
        std::memcpy(&y0, b, 4);
        std::memcpy(&x1, a + n - 4, 4);
        std::memcpy(&y1, b + n - 4, 4);
        return ((x0 ^ y0) | (x1 ^ y1)) == 0;
    }
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    return std::memcmp(a, b, n) == 0;
}

static inline __attribute__((always_inline)) bool key_equal(const KeyView& k, const Node* n) {
    if (k.text != n->text_key) return false;
    if (!k.text) return k.i == n->key.i;
    std::string_view b = node_text(n);
    return k.s.size() == b.size() && same_bytes(k.s.data(), b.data(), b.size());
}

// ---- hash index ------------------------------------------------------------------
// Linear probing over one word per slot: the node's address, with sixteen
// bits of its hash above the 48 bits that user-space addresses use, so a
// probe reads a node only when those bits match. Should an address ever need
// the high bits, the index drops the tags and compares every node it meets.
// A key's home slot comes from the high bits of its hash scaled to the
// capacity (any capacity, so the index grows by half its size, not double),
// its tag from the low sixteen.

struct LevelIndex {
    uint32_t cap = 0;
    uint32_t used = 0;
    bool tagged = true;
    uint64_t* slot = nullptr;  // 0: empty
};

namespace {

constexpr uint32_t kIndexFrom = 24;  // a level this large gets an index
constexpr uint32_t kIndexDrop = 6;   // and loses it below this
constexpr uint64_t kAddrMask = (uint64_t{1} << 48) - 1;

inline uint64_t tag_of(uint32_t h) { return static_cast<uint64_t>(h & 0xFFFFu) << 48; }
inline uint32_t home_of(const LevelIndex* x, uint32_t h) {
    return static_cast<uint32_t>((static_cast<uint64_t>(h) * x->cap) >> 32);
}
inline uint32_t after(const LevelIndex* x, uint32_t pos) { return ++pos == x->cap ? 0 : pos; }
// The capacity after `cap` as the index grows.
inline uint32_t grown(uint32_t cap) {
    uint64_t c = static_cast<uint64_t>(cap) + cap / 2;
    return static_cast<uint32_t>(std::min<uint64_t>(c, 0xFFFFFFFFu));
}
inline Node* slot_node(const LevelIndex* x, uint64_t v) {
    return reinterpret_cast<Node*>(static_cast<uintptr_t>(x->tagged ? v & kAddrMask : v));
}
inline uint64_t slot_word(const LevelIndex* x, const Node* n) {
    uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n));
    return x->tagged ? a | tag_of(n->hash) : a;
}

[[gnu::noinline]] void index_untag(LevelIndex* x) {
    // Slots keep their places: only their tags go.
    for (uint32_t k = 0; k < x->cap; ++k)
        if (x->slot[k]) x->slot[k] &= kAddrMask;
    x->tagged = false;
}

// Makes room for n's address in a slot word.
inline void index_fit(LevelIndex* x, const Node* n) {
    if (x->tagged && (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n)) & ~kAddrMask)) [[unlikely]]
        index_untag(x);
}

inline void index_put(LevelIndex* x, Node* n) {
    index_fit(x, n);
    uint32_t pos = home_of(x, n->hash);
    while (x->slot[pos]) pos = after(x, pos);
    x->slot[pos] = slot_word(x, n);
    ++x->used;
}

// Fills a new slot array of `cap` slots with every node of the level (its
// tree and its pending list, whose order is not completed for this). The
// nodes hold their hashes, so the old slots are freed first: the level never
// holds two slot arrays at once.
void index_rebuild(Level* l, uint32_t cap) {
    LevelIndex* x = l->index;
    delete[] x->slot;
    x->slot = nullptr;
    x->slot = new uint64_t[cap]();
    x->cap = cap;
    x->used = 0;
    for (Node* p = l->pending; p; p = p->right) index_put(x, p);
    Node* n = l->tree;
    if (!n) return;
    while (n->left) n = n->left;
    while (n) {
        index_put(x, n);
        if (n->right) {
            n = n->right;
            while (n->left) n = n->left;
        } else {
            Node* p = n->parent;
            while (p && n == p->right) {
                n = p;
                p = p->parent;
            }
            n = p;
        }
    }
}

// The index of a level that just took n (already linked as pending or in the
// tree) gets n's slot.
void index_add(Level* l, Node* n) {
    LevelIndex* x = l->index;
    if ((x->used + 1) * 10ull > static_cast<uint64_t>(x->cap) * 7) {
        index_rebuild(l, grown(x->cap));
        return;
    }
    index_put(x, n);
}

// A new index for a level of count nodes.
void index_create(Level* l) {
    l->index = new LevelIndex();
    uint32_t cap = 64;
    while (cap * 7ull < l->count * 10ull + 10) cap = grown(cap);
    index_rebuild(l, cap);
}

uint32_t index_slot_of(const LevelIndex* x, const Node* n) {
    uint32_t pos = home_of(x, n->hash);
    while (slot_node(x, x->slot[pos]) != n) pos = after(x, pos);
    return pos;
}

// Backward-shift deletion keeps every probe chain unbroken without tombstones.
void index_remove(Level* l, Node* n) {
    LevelIndex* x = l->index;
    uint32_t i = index_slot_of(x, n);
    uint32_t j = i;
    for (;;) {
        j = after(x, j);
        uint64_t v = x->slot[j];
        if (!v) break;
        uint32_t home = home_of(x, slot_node(x, v)->hash);
        // The entry at j stays when its home lies cyclically in (i, j].
        bool stays = (i <= j) ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        x->slot[i] = x->slot[j];
        i = j;
    }
    x->slot[i] = 0;
    --x->used;
}

inline __attribute__((always_inline)) Node* index_find(const LevelIndex* x, const KeyView& k) {
    uint32_t h = key_hash_inline(k);
    uint32_t pos = home_of(x, h);
    if (x->tagged) {
        uint64_t tag = tag_of(h);
        while (uint64_t v = x->slot[pos]) {
            if ((v & ~kAddrMask) == tag) {
                Node* n = reinterpret_cast<Node*>(static_cast<uintptr_t>(v & kAddrMask));
                if (n->hash == h && key_equal(k, n)) return n;
            }
            pos = after(x, pos);
        }
        return nullptr;
    }
    while (uint64_t v = x->slot[pos]) {
        Node* n = reinterpret_cast<Node*>(static_cast<uintptr_t>(v));
        if (n->hash == h && key_equal(k, n)) return n;
        pos = after(x, pos);
    }
    return nullptr;
}

// ---- dense levels ------------------------------------------------------------------
// Integer keys that arrive in order (a[NR], a loop counter, a split) make a
// run with no holes: such a level keeps only its node pointers by offset, so
// finding, adding or removing a key at either end costs no search, no
// rebalancing and no index. The reference path never makes one.

// The run is one malloc block, so that growing a large one is a realloc
// (which can move its pages instead of copying them).
std::size_t dense_bytes(uint32_t cap) { return sizeof(LevelDense) + std::size_t{cap} * sizeof(Node*); }

LevelDense* dense_alloc(uint32_t cap) {
    void* mem = std::malloc(dense_bytes(cap));
    if (!mem) throw std::bad_alloc();
    LevelDense* d = new (mem) LevelDense();
    d->cap = cap;
    return d;
}

// The run gets room for `cap` nodes, its first node at slot `head`. A run
// that shrinks slides down before its block is cut, one that grows after.
void dense_move(Level* l, uint32_t cap, uint32_t head) {
    LevelDense* d = l->dense;
    const std::size_t bytes = std::size_t{l->count} * sizeof(Node*);
    const uint32_t old_head = d->head;
    if (cap < d->cap && bytes) std::memmove(d->slot() + head, d->slot() + old_head, bytes);
    const bool grows = cap >= d->cap;
    void* mem = std::realloc(d, dense_bytes(cap));
    if (!mem) throw std::bad_alloc();
    d = static_cast<LevelDense*>(mem);
    if (grows && bytes) std::memmove(d->slot() + head, d->slot() + old_head, bytes);
    d->head = head;
    d->cap = cap;
    l->dense = d;
}

// Grows by half, so that keys added at one end cost O(1) amortised; the new
// room goes to the end that ran out (both ends when front).
void dense_grow(Level* l, bool front) {
    const uint64_t n = l->count;
    const uint64_t cap = std::min<uint64_t>(n + n / 2 + 4, 0xFFFFFFFFu);
    const uint64_t room = cap - n;
    dense_move(l, static_cast<uint32_t>(cap), static_cast<uint32_t>(front ? room - room / 4 : 0));
}

inline void dense_link(Level* l, Node* n) {
    n->left = n->right = n->parent = nullptr;
    n->balance = 0;
    n->pending = 0;
    n->level = l;
}

// Adds n at either end of a dense level (or as the first key of an empty
// one); false when its key would leave a hole or is a text.
bool dense_add(Level* l, Node* n) {
    if (n->text_key) return false;
    LevelDense* d = l->dense;
    const int64_t k = n->key.i;
    if (l->count == 0) {
        d->first = n->key.i;
        d->head = d->cap / 2;
    } else if (k == static_cast<int64_t>(d->first) + l->count) {
        if (d->head + l->count == d->cap) dense_grow(l, false);
    } else if (k == static_cast<int64_t>(d->first) - 1) {
        if (d->head == 0) dense_grow(l, true);
        --l->dense->head;
        l->dense->first = n->key.i;
    } else {
        return false;
    }
    d = l->dense;
    d->slot()[d->head + (static_cast<uint32_t>(n->key.i) - static_cast<uint32_t>(d->first))] = n;
    dense_link(l, n);
    ++l->count;
    l->min = d->slot()[d->head];
    return true;
}

// The node `step` keys after n (~0u: the one before), or null past either end.
inline Node* dense_step(const Level* l, const Node* n, uint32_t step) {
    return dense_find(l, static_cast<int32_t>(static_cast<uint32_t>(n->key.i) + step));
}

// True when nodes (sorted, distinct) are consecutive integer keys: texts
// sort after integers, so an integer last key means no text before it.
template <class T>
bool dense_run(const T* a, std::size_t n);

void dense_from(Level* l, Node* const* nodes, std::size_t n) {
    LevelDense* d = dense_alloc(static_cast<uint32_t>(std::min<std::size_t>(n + n / 8 + 2, 0xFFFFFFFFu)));
    d->first = nodes[0]->key.i;
    std::memcpy(d->slot(), nodes, n * sizeof(Node*));
    l->dense = d;
    l->tree = l->pending = nullptr;
    l->npending = 0;
    l->count = static_cast<uint32_t>(n);
    l->min = nodes[0];
    for (std::size_t i = 0; i < n; ++i) dense_link(l, nodes[i]);
}

void level_undense(Level* l);

// ---- AVL tree ------------------------------------------------------------------

Node* leftmost(Node* n) {
    while (n->left) n = n->left;
    return n;
}

void replace_child(Level* l, Node* parent, Node* old, Node* nu) {
    if (!parent)
        l->tree = nu;
    else if (parent->left == old)
        parent->left = nu;
    else
        parent->right = nu;
}

// Rotations with the general balance updates (balance = h(right) - h(left)).
Node* rotate_left(Level* l, Node* x) {
    Node* y = x->right;
    x->right = y->left;
    if (y->left) y->left->parent = x;
    y->parent = x->parent;
    replace_child(l, x->parent, x, y);
    y->left = x;
    x->parent = y;
    int bx = x->balance, by = y->balance;
    int nbx = bx - 1 - std::max(by, 0);
    int nby = by - 1 + std::min(nbx, 0);
    x->balance = static_cast<int8_t>(nbx);
    y->balance = static_cast<int8_t>(nby);
    return y;
}

Node* rotate_right(Level* l, Node* x) {
    Node* y = x->left;
    x->left = y->right;
    if (y->right) y->right->parent = x;
    y->parent = x->parent;
    replace_child(l, x->parent, x, y);
    y->right = x;
    x->parent = y;
    int bx = x->balance, by = y->balance;
    int nbx = bx + 1 - std::min(by, 0);
    int nby = by + 1 + std::max(nbx, 0);
    x->balance = static_cast<int8_t>(nbx);
    y->balance = static_cast<int8_t>(nby);
    return y;
}

// Restores a node whose balance reached +-2; returns the subtree's new root.
Node* rebalance(Level* l, Node* p) {
    if (p->balance > 0) {
        if (p->right->balance < 0) rotate_right(l, p->right);
        return rotate_left(l, p);
    }
    if (p->left->balance > 0) rotate_left(l, p->left);
    return rotate_right(l, p);
}

void insert_fixup(Level* l, Node* n) {
    Node* child = n;
    Node* p = n->parent;
    while (p) {
        p->balance = static_cast<int8_t>(p->balance + (child == p->left ? -1 : 1));
        if (p->balance == 0) return;
        if (p->balance == 1 || p->balance == -1) {
            child = p;
            p = p->parent;
            continue;
        }
        rebalance(l, p);  // the subtree is back to its height before the insertion
        return;
    }
}

// The subtree on side `right` of p became one shorter.
void erase_fixup(Level* l, Node* p, bool right) {
    while (p) {
        p->balance = static_cast<int8_t>(p->balance + (right ? -1 : 1));
        Node* up = p->parent;
        bool up_right = up && up->right == p;
        if (p->balance == 1 || p->balance == -1) return;  // height unchanged
        if (p->balance != 0) {
            Node* r = rebalance(l, p);
            if (r->balance != 0) return;  // height unchanged after the rotation
        }
        p = up;
        right = up_right;
    }
}

// Exchanges the tree positions of a and its successor b (in a's right subtree).
void swap_with_successor(Level* l, Node* a, Node* b) {
    Node* ap = a->parent;
    Node* al = a->left;
    Node* ar = a->right;
    Node* bp = b->parent;
    Node* br = b->right;  // b has no left child
    std::swap(a->balance, b->balance);
    replace_child(l, ap, a, b);
    b->parent = ap;
    b->left = al;
    if (al) al->parent = b;
    if (ar == b) {
        b->right = a;
        a->parent = b;
    } else {
        b->right = ar;
        ar->parent = b;
        bp->left = a;
        a->parent = bp;
    }
    a->left = nullptr;
    a->right = br;
    if (br) br->parent = a;
}

// Links a node into the tree by search (its key is absent).
void tree_insert(Level* l, Node* n) {
    Node* p = nullptr;
    bool right = false;
    for (Node* x = l->tree; x;) {
        p = x;
        right = key_compare(node_key(n), x) > 0;
        x = right ? x->right : x->left;
    }
    n->left = n->right = nullptr;
    n->balance = 0;
    n->parent = p;
    if (!p)
        l->tree = n;
    else if (right)
        p->right = n;
    else
        p->left = n;
    insert_fixup(l, n);
}

int subtree_height(std::size_t n) { return static_cast<int>(std::bit_width(n)); }

// Sort entries that keep the comparisons of a large flush in cache: a
// 48-bit head (integers by their value, texts by their first six bytes, ties
// by the whole text) and the node. Packed into twelve bytes when every node
// address of the level fits in 48 bits (as the index's tags tell), so that
// the buffer fits in the index's slots more often.
struct WideEntry {
    uint64_t head;
    Node* node;
    static WideEntry make(uint64_t h, Node* n) { return {h, n}; }
    uint64_t key() const { return head; }
    Node* ptr() const { return node; }
};

struct __attribute__((packed)) PackedEntry {
    uint64_t hi;  // head << 16 | address bits 32..47
    uint32_t lo;  // address bits 0..31
    static PackedEntry make(uint64_t h, Node* n) {
        const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n));
        return {(h << 16) | (a >> 32), static_cast<uint32_t>(a)};
    }
    uint64_t key() const { return hi >> 16; }
    Node* ptr() const {
        return reinterpret_cast<Node*>(static_cast<uintptr_t>(((hi & 0xFFFFu) << 32) | lo));
    }
};
static_assert(sizeof(PackedEntry) == 12);

inline Node* node_at(Node* const* a, std::size_t k) { return a[k]; }
inline Node* node_at(const WideEntry* a, std::size_t k) { return a[k].ptr(); }
inline Node* node_at(const PackedEntry* a, std::size_t k) { return a[k].ptr(); }

// Builds a perfectly balanced tree; the recursion is log2(n) deep.
template <class T>
Node* build(const T* a, std::size_t n, Node* parent, Level* l) {
    if (n == 0) return nullptr;
    std::size_t mid = n / 2;  // the left part is never the smaller one
    Node* x = node_at(a, mid);
    x->parent = parent;
    x->level = l;
    x->pending = 0;
    x->left = build(a, mid, x, l);
    x->right = build(a + mid + 1, n - mid - 1, x, l);
    x->balance = static_cast<int8_t>(subtree_height(n - mid - 1) - subtree_height(mid));
    return x;
}

// Makes the level's tree the balanced tree of a[0..n) (sorted, distinct);
// with `same_nodes` the level already holds exactly these nodes.
template <class T>
void build_level(Level* l, const T* a, std::size_t n, bool same_nodes);

}  // namespace

namespace {

uint64_t head_of(const Node* n) {
    if (!n->text_key) return static_cast<uint32_t>(n->key.i) ^ 0x80000000u;
    const std::string_view t = node_text(n);
    return prefix_word(t.data(), t.size()) >> 16;
}

// Sorts entries by their 48-bit heads, most significant byte first: each
// byte from `shift` down splits a range into buckets in place (no second
// buffer: the flush already holds one copy of the level), so a large flush
// costs a few linear passes instead of a comparison sort's log2(n) rounds.
// Small ranges, and heads that tie on every byte, go to `less`, which
// orders ties completely.
template <class E, class Less>
void sort_entries(E* a, std::size_t n, int shift, Less less) {
    constexpr std::size_t kSmall = 64;
    for (;; shift -= 8) {
        if (n < kSmall || shift < 0) {
            std::sort(a, a + n, less);
            return;
        }
        auto digit = [shift](const E& e) { return static_cast<unsigned>(e.key() >> shift) & 0xFFu; };
        std::size_t end[256] = {};
        for (std::size_t i = 0; i < n; ++i) ++end[digit(a[i])];
        if (end[digit(a[0])] == n) continue;  // one bucket: the next byte decides
        std::size_t next[256];
        std::size_t at = 0;
        for (unsigned b = 0; b < 256; ++b) {
            next[b] = at;
            at += end[b];
            end[b] = at;
        }
        // Each entry is carried along its cycle to its bucket's next free place.
        for (unsigned b = 0; b < 256; ++b) {
            while (next[b] < end[b]) {
                E v = a[next[b]];
                for (unsigned d = digit(v); d != b; d = digit(v)) std::swap(v, a[next[d]++]);
                a[next[b]++] = v;
            }
        }
        std::size_t from = 0;
        for (unsigned b = 0; b < 256; ++b) {
            if (end[b] - from > 1) sort_entries(a + from, end[b] - from, shift - 8, less);
            from = end[b];
        }
        return;
    }
}

// Sorts the pending nodes `list` into buf[in_tree..total) and merges them
// with the tree's in_tree nodes into buf[0..total) (the sorted new keys at
// its end, the merge written from its front, which never passes the key it
// reads next); the level is then rebuilt from it.
template <class E>
void merge_pending(Level* l, Node* list, std::size_t in_tree, std::size_t total, E* buf) {
    E* lo = buf + in_tree;  // integers from here up
    E* hi = buf + total;    // texts from the end down
    for (Node* n = list; n; n = n->right) {
        n->pending = 0;
        if (n->text_key)
            *--hi = E::make(head_of(n), n);
        else
            *lo++ = E::make(head_of(n), n);
    }
    sort_entries(buf + in_tree, static_cast<std::size_t>(lo - (buf + in_tree)), 40,
                 [](const E& a, const E& b) { return a.key() < b.key(); });
    sort_entries(hi, static_cast<std::size_t>(buf + total - hi), 40, [](const E& a, const E& b) {
        if (a.key() != b.key()) return a.key() < b.key();
        return key_compare(node_key(a.ptr()), b.ptr()) < 0;
    });
    // The merge compares heads first and reads a pending node only on a tie
    // of two texts' first six bytes.
    std::size_t ints_end = static_cast<std::size_t>(lo - buf);
    Node* t = l->tree ? leftmost(l->tree) : nullptr;
    uint64_t th = t ? head_of(t) : 0;
    std::size_t j = 0, k = in_tree;
    while (t || k < total) {
        bool take_pending = !t;
        if (t && k < total) {
            bool ptext = k >= ints_end;
            if (ptext != static_cast<bool>(t->text_key))
                take_pending = !ptext;
            else if (buf[k].key() != th)
                take_pending = buf[k].key() < th;
            else
                take_pending = ptext && key_compare(node_key(buf[k].ptr()), t) < 0;
        }
        if (take_pending) {
            buf[j++] = buf[k++];
        } else {
            buf[j++] = E::make(0, t);
            t = tree_next(t);
            if (t) th = head_of(t);
        }
    }
    build_level(l, buf, total, true);
}

}  // namespace

// Completes the tree from the pending list. Few new keys are inserted one by
// one; many are sorted and merged with the tree in one buffer. A level with
// pending keys always has an index, which is filled anew from the rebuilt
// tree, so its slot array serves as that buffer: when it is too small it is
// freed first and a buffer of the level's size is used instead, so no second
// copy of the level is ever held beside the index.
void level_flush(Level* l) {
    if (!l->npending) return;
    Node* list = l->pending;
    uint32_t npend = l->npending;
    uint32_t in_tree = l->count - npend;
    l->pending = nullptr;
    l->npending = 0;
    if (static_cast<uint64_t>(npend) * 4 < in_tree) {
        for (Node* n = list; n;) {
            Node* next = n->right;
            n->pending = 0;
            tree_insert(l, n);
            n = next;
        }
        return;
    }
    std::size_t total = static_cast<std::size_t>(in_tree) + npend;
    LevelIndex* x = l->index;
    const std::size_t cap = x->cap;  // > total
    const std::size_t entry = x->tagged ? sizeof(PackedEntry) : sizeof(WideEntry);
    const bool own_buf = cap * sizeof(uint64_t) < total * entry;
    if (own_buf) {
        delete[] x->slot;
        x->slot = nullptr;
    }
    void* mem = own_buf ? ::operator new(total * entry) : static_cast<void*>(x->slot);
    if (x->tagged)
        merge_pending(l, list, in_tree, total, static_cast<PackedEntry*>(mem));
    else
        merge_pending(l, list, in_tree, total, static_cast<WideEntry*>(mem));
    if (own_buf) {
        ::operator delete(mem);
        x->slot = new uint64_t[cap]();
    } else {
        std::memset(x->slot, 0, cap * sizeof(uint64_t));
    }
    x->used = 0;
    for (Node* n = leftmost(l->tree); n; n = tree_next(n)) index_put(x, n);
}

Node* tree_first(Level* l) {
    if (l->dense) return l->count ? l->dense->slot()[l->dense->head] : nullptr;
    level_flush(l);
    return l->tree ? leftmost(l->tree) : nullptr;
}

Node* tree_next(const Node* n) {
    if (Level* l = n->level) {
        if (l->dense) return dense_step(l, n, 1);
        if (l->npending) level_flush(l);
    }
    if (n->right) return leftmost(n->right);
    const Node* p = n->parent;
    while (p && n == p->right) {
        n = p;
        p = p->parent;
    }
    return const_cast<Node*>(p);
}

Node* tree_prev(const Node* n) {
    if (Level* l = n->level) {
        if (l->dense) return dense_step(l, n, ~0u);
        if (l->npending) level_flush(l);
    }
    if (n->left) {
        const Node* m = n->left;
        while (m->right) m = m->right;
        return const_cast<Node*>(m);
    }
    const Node* p = n->parent;
    while (p && n == p->left) {
        n = p;
        p = p->parent;
    }
    return const_cast<Node*>(p);
}

namespace {
Node* tree_find(Level* l, const KeyView& k);
}

Node* level_find(Level* l, const KeyView& k) {
    // The indexed case first, before the tree search needs its registers.
    if (l->index) return index_find(l->index, k);
    if (l->dense) return k.text ? nullptr : dense_find(l, k.i);
    return tree_find(l, k);
}

namespace {
__attribute__((noinline)) Node* tree_find(Level* l, const KeyView& k) {
    Node* n = l->tree;
    if (!k.text) {
        // Integer keys sort before every text key.
        while (n) {
            if (n->text_key) {
                n = n->left;
                continue;
            }
            if (k.i == n->key.i) return n;
            n = k.i > n->key.i ? n->right : n->left;
        }
        return nullptr;
    }
    // The key's first bytes as a word once; most steps decide on them.
    const char* kp = k.s.data();
    const std::size_t kn = k.s.size();
    const uint64_t kw = prefix_word(kp, kn);
    ArrayRoot* r = l->root;
    Node** recent = nullptr;
    if (r && l == &r->top) {
        if (r->recent_version != r->version) {
            for (Node*& x : r->recent) x = nullptr;
            r->recent_version = r->version;
        }
        recent = &r->recent[(((kw ^ kn) * 0x9E3779B97F4A7C15ull) >> (64 - std::bit_width(ArrayRoot::kRecent - 1))) & ~1u];
        for (int i = 0; i < 2; ++i) {
            Node* x = recent[i];
            if (!x) break;
            const std::string_view b = node_text(x);
            if (b.size() == kn && same_bytes(kp, b.data(), kn)) return x;
        }
        if (recent[0]) ++recent;  // the pair's second slot takes the next (and later ones)
    }
    while (n) {
        if (!n->text_key) {
            n = n->right;  // texts sort after every integer
            continue;
        }
        const std::string_view b = node_text(n);
        const int c = text_order(kw, kp, kn, b.data(), b.size());
        if (c == 0) {
            if (recent) *recent = n;
            return n;
        }
        n = c > 0 ? n->right : n->left;
    }
    return nullptr;
}
}  // namespace

Node* level_lower_bound(Level* l, const KeyView& k) {
    if (const LevelDense* d = l->dense) {
        if (k.text || !l->count) return nullptr;
        if (k.i <= d->first) return d->slot()[d->head];
        return dense_find(l, k.i);
    }
    level_flush(l);
    Node* best = nullptr;
    Node* n = l->tree;
    while (n) {
        int c = key_compare(k, n);
        if (c == 0) return n;
        if (c < 0) {
            best = n;
            n = n->left;
        } else {
            n = n->right;
        }
    }
    return best;
}

void level_add(Level* l, Node* n, int below_min) {
    if (l->dense || (!l->count && !n->text_key && !g_reference_path)) {
        if (!l->dense) l->dense = dense_alloc(2);
        if (dense_add(l, n)) return;
        level_undense(l);
    }
    n->level = l;
    if (!l->min || (below_min < 0 ? key_compare(node_key(n), l->min) < 0 : below_min == 1)) l->min = n;
    ++l->count;
    if (l->index) {
        // A large level: the key waits for its place in the tree.
        n->left = n->parent = nullptr;
        n->balance = 0;
        n->pending = 1;
        n->right = l->pending;
        l->pending = n;
        ++l->npending;
        index_add(l, n);
        return;
    }
    n->pending = 0;
    tree_insert(l, n);
    if (l->count >= kIndexFrom) index_create(l);
}

void level_erase(Level* l, Node* n) {
    if (LevelDense* d = l->dense) {
        const uint32_t off = static_cast<uint32_t>(n->key.i) - static_cast<uint32_t>(d->first);
        if (off == 0 || off + 1 == l->count) {
            if (off == 0) {
                ++d->head;
                d->first = static_cast<int32_t>(static_cast<uint32_t>(d->first) + 1);
            }
            --l->count;
            l->min = l->count ? d->slot()[d->head] : nullptr;
            n->level = nullptr;
            // A run that shrank to a quarter of its room gives the rest back.
            if (d->cap > 64 && l->count < d->cap / 4) {
                const uint32_t cap = l->count + l->count / 2 + 4;
                dense_move(l, cap, (cap - l->count) / 2);
            }
            return;
        }
        level_undense(l);
    }
    level_flush(l);
    if (l->min == n) l->min = tree_next(n);
    if (l->index) index_remove(l, n);
    if (n->left && n->right) swap_with_successor(l, n, leftmost(n->right));
    Node* child = n->left ? n->left : n->right;
    Node* p = n->parent;
    bool right = p && p->right == n;
    if (child) child->parent = p;
    replace_child(l, p, n, child);
    if (p) erase_fixup(l, p, right);
    n->left = n->right = n->parent = nullptr;
    n->level = nullptr;
    --l->count;
    if (l->index && l->count < kIndexDrop) level_drop_index(l);
}

void level_replace(Level* l, Node* old, Node* nu) {
    if (LevelDense* d = l->dense) {
        d->slot()[d->head + (static_cast<uint32_t>(old->key.i) - static_cast<uint32_t>(d->first))] = nu;
        dense_link(l, nu);
    } else {
        level_flush(l);
        nu->left = old->left;
        nu->right = old->right;
        nu->parent = old->parent;
        nu->balance = old->balance;
        nu->pending = 0;
        nu->level = l;
        if (nu->left) nu->left->parent = nu;
        if (nu->right) nu->right->parent = nu;
        replace_child(l, old->parent, old, nu);
    }
    nu->text_key = old->text_key;
    nu->short_key = old->short_key;
    nu->tail_key = 0;
    nu->key_len = old->key_len;
    nu->key = old->key;
    nu->hash = old->hash;
    // A key in old's tail stays there; nu (never an element with a tail)
    // gets a text of its own.
    if (old->tail_key) {
        nu->short_key = 0;
        nu->key.s = str_new(node_text(old));
    }
    if (l->index) {
        uint32_t pos = index_slot_of(l->index, old);
        index_fit(l->index, nu);
        l->index->slot[pos] = slot_word(l->index, nu);
    }
    if (l->min == old) l->min = nu;
    old->left = old->right = old->parent = nullptr;
    old->level = nullptr;
    old->text_key = 0;
    old->short_key = 0;
    old->tail_key = 0;
    old->key.s = nullptr;
    old->key.i = 0;
}

namespace {
template <class T>
void build_level(Level* l, const T* a, std::size_t n, bool same_nodes) {
    if (!same_nodes) level_drop_index(l);
    l->pending = nullptr;
    l->npending = 0;
    l->tree = build(a, n, nullptr, l);
    l->count = static_cast<uint32_t>(n);
    l->min = n ? node_at(a, 0) : nullptr;
    if (!l->index && l->count >= kIndexFrom) index_create(l);
}
}  // namespace

void level_build(Level* l, Node* const* nodes, std::size_t n, bool same_nodes) {
    if (l->dense) {
        std::free(l->dense);
        l->dense = nullptr;
    }
    if (!g_reference_path && dense_run(nodes, n)) {
        level_drop_index(l);
        dense_from(l, nodes, n);
        return;
    }
    build_level(l, nodes, n, same_nodes);
}

namespace {
template <class T>
bool dense_run(const T* a, std::size_t n) {
    if (!n) return false;
    const Node* lo = node_at(a, 0);
    const Node* hi = node_at(a, n - 1);
    return !hi->text_key && static_cast<int64_t>(hi->key.i) - lo->key.i == static_cast<int64_t>(n) - 1;
}

// The run becomes a tree (with an index when large), its nodes in place.
void level_undense(Level* l) {
    LevelDense* d = l->dense;
    l->dense = nullptr;
    build_level(l, d->slot() + d->head, l->count, false);
    std::free(d);
}
}  // namespace

void level_untag_index(Level* l) {
    if (l->index && l->index->tagged) index_untag(l->index);
}

void level_drop_index(Level* l) {
    if (!l->index) return;
    delete[] l->index->slot;
    delete l->index;
    l->index = nullptr;
}

// ---- invariant checker -------------------------------------------------------------

namespace {

const Node* tree_first_unflushed(const Level* l) {
    const Node* n = l->tree;
    while (n && n->left) n = n->left;
    return n;
}

struct Checker {
    std::string* why;
    bool fail(const std::string& s) {
        if (why) *why = s;
        return false;
    }

    // Height of a level tree, or -1 after a failure.
    int check_tree(const Level* l, const Node* n, const Node* parent) {
        if (!n) return 0;
        if (n->parent != parent) return fail("parent link"), -1;
        if (n->level != l) return fail("level link"), -1;
        int hl = check_tree(l, n->left, n);
        if (hl < 0) return -1;
        int hr = check_tree(l, n->right, n);
        if (hr < 0) return -1;
        if (hr - hl != n->balance || hr - hl > 1 || hr - hl < -1) return fail("balance"), -1;
        return 1 + std::max(hl, hr);
    }
};

}  // namespace

bool array_check(const Cell* c, std::string* why) {
    Checker ck{why};
    if (!c->array) return c->depth == 0 ? true : ck.fail("depth without elements");
    if (c->array->kind != kNodeRoot) return ck.fail("not an array variable");
    const ArrayRoot* r = static_cast<const ArrayRoot*>(c->array);
    if (r->cell != c) return ck.fail("root cell");
    if (!r->top.count) return ck.fail("empty first level");
    struct Item {
        Level* l;
        int depth;
    };
    std::vector<Item> todo{{const_cast<Level*>(&r->top), 1}};
    uint32_t elems = 0;
    bool first_seen = false;
    // Levels are checked one by one (a work list, not recursion across levels).
    while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        Level* l = const_cast<Level*>(it.l);
        if (l->root != r) return ck.fail("level root");
        if (const LevelDense* d = l->dense) {
            if (l->tree || l->pending || l->npending || l->index) return ck.fail("dense level with a tree");
            if (!l->count) return ck.fail("empty level");
            if (static_cast<uint64_t>(d->head) + l->count > d->cap) return ck.fail("dense room");
            for (uint32_t j = 0; j < l->count; ++j) {
                const Node* x = d->slot()[d->head + j];
                if (x->text_key || static_cast<int64_t>(x->key.i) != static_cast<int64_t>(d->first) + j)
                    return ck.fail("dense key");
                if (x->left || x->right || x->parent || x->pending || x->level != l) return ck.fail("dense links");
            }
            if (l->min != d->slot()[d->head]) return ck.fail("level minimum");
        } else {
            uint32_t pend = 0;
            for (const Node* p = l->pending; p; p = p->right) {
                if (!p->pending || p->left || p->level != l) return ck.fail("pending node");
                ++pend;
            }
            if (pend != l->npending) return ck.fail("pending count");
            if (l->npending && !l->index) return ck.fail("pending without index");
            const Node* least = tree_first_unflushed(l);
            for (const Node* p = l->pending; p; p = p->right)
                if (!least || key_compare(node_key(p), least) < 0) least = p;
            if (least != l->min) return ck.fail("level minimum");
            level_flush(l);  // the rest checks the completed tree
            if (!l->tree) return ck.fail("empty level");
            if (ck.check_tree(l, l->tree, nullptr) < 0) return false;
        }
        uint32_t n = 0;
        const Node* prev = nullptr;
        for (const Node* x = tree_first(l); x; x = tree_next(x)) {
            ++n;
            if (prev && key_compare(node_key(prev), x) >= 0) return ck.fail("key order");
            if (x->hash != key_hash(node_key(x))) return ck.fail("hash");
            if (x->pending) return ck.fail("pending flag in the tree");
            if (x->tail_key && (x->kind != kNodeElem || !x->short_key || x->key_len > kTailRoom[x->room]))
                return ck.fail("tail key");
            if (l->index && index_find(l->index, node_key(x)) != x) return ck.fail("index entry");
            if (is_prefix(x)) {
                Prefix* p = const_cast<Prefix*>(static_cast<const Prefix*>(x));
                if (p->child.owner != x) return ck.fail("prefix owner");
                if (it.depth >= kMaxSubscripts) return ck.fail("too deep");
                todo.push_back({&p->child, it.depth + 1});
            } else if (x->kind == kNodeElem) {
                const Elem* e = static_cast<const Elem*>(x);
                ++elems;
                if (e->cell.depth != it.depth) return ck.fail("element depth");
                if (e->cell.array != static_cast<const ArrayData*>(e)) return ck.fail("element back link");
                if (!e->cell.owner) return ck.fail("element without owner");
                if (e == r->first) first_seen = true;
            } else {
                return ck.fail("node kind");
            }
            prev = x;
        }
        if (n != l->count) return ck.fail("level count");
        if (l->index && l->index->used != n) return ck.fail("index size");
    }
    if (elems != r->count) return ck.fail("element count");
    if (!first_seen) return ck.fail("first element");
    // The first element is the leftmost leaf.
    const Node* x = r->top.min;
    while (is_prefix(x)) x = static_cast<const Prefix*>(x)->child.min;
    if (x != r->first) return ck.fail("first element is not the leftmost");
    if (c->depth != r->first->cell.depth) return ck.fail("variable depth");
    return true;
}

}  // namespace orvik
