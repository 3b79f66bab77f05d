// Whole-array operations: walks, deep copies and moves, owner names,
// element-wise combination, rotation (and the `rotate` built-in), the joined
// subscript text, and filling an array from a list of strings (ENVIRON, ARGV).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver/diag.h"
#include "values/array_tree.h"
#include "values/reference.h"
#include "values/vars.h"

namespace orvik {

using namespace array_detail;

namespace {

// The Cell that represents c's whole array: its variable (c itself for a
// scalar or a removed element).
Cell* whole(Cell* c) {
    ArrayRoot* r = root(c);
    return r ? r->cell : c;
}

// Builds target's elements as a copy of source array sr (levels one by one
// from a work list; every level is built balanced in one pass).
void clone_into(const ArrayRoot* sr, Cell* target, const StrRep* owner) {
    ArrayRoot* r = make_root(target);
    r->count = sr->count;
    struct Job {
        const Level* from;
        Level* to;
    };
    std::vector<Job> jobs{{&sr->top, &r->top}};
    // Reading the source's order completes its pending keys; nothing it
    // holds changes.
    std::vector<Node*> nodes;
    while (!jobs.empty()) {
        Job j = jobs.back();
        jobs.pop_back();
        nodes.clear();
        for (Node* x = tree_first(const_cast<Level*>(j.from)); x; x = tree_next(x)) {
            Node* y;
            if (is_prefix(x)) {
                Prefix* p = make_prefix(r);
                jobs.push_back({&as_prefix(x)->child, &p->child});
                y = p;
            } else {
                Elem* from = as_elem(x);
                Elem* e = make_elem(owner, from->cell.depth, x->text_key ? node_text(x).size() : 0);
                cell_copy_value(&e->cell, &from->cell);
                if (from == sr->first) r->first = e;
                y = e;
            }
            copy_key(y, x);
            nodes.push_back(y);
        }
        level_build(j.to, nodes.data(), nodes.size());
    }
    target->depth = sr->cell->depth;
    show_first(r);
}

}  // namespace

void array_walk(Cell* c, void (*fn)(Cell* elem, void* ctx), void* ctx) {
    ArrayRoot* r = root(c);
    if (!r) {
        fn(c, ctx);
        return;
    }
    take_scalar_store(r);
    for (Elem* e = r->first; e;) {
        Elem* n = next(e);
        fn(cell(e), ctx);
        e = n;
    }
    show_first(r);  // fn may have changed the first element
}

Cell* array_copy(Cell* target, Cell* source, const StrRep* owner) {
    ArrayRoot* sr = root(source);
    Cell* s = sr ? sr->cell : source;
    if (sr) take_scalar_store(sr);
    pre_change();
    if (!target) {
        target = cell_new();
        target->owner = owner;
    } else {
        target = whole(target);
        if (target == s) return target;
        if (ArrayRoot* tr = root(target)) release(tr);
    }
    cell_drop_regex(target);
    if (sr) {
        clone_into(sr, target, owner);  // the target shows its first element's value
    } else {
        cell_copy_value(target, s);
        target->depth = 0;
    }
    return target;
}

void array_set_owner(Cell* c, const StrRep* owner) {
    ArrayRoot* r = root(c);
    Cell* v = r ? r->cell : c;
    v->owner = owner;
    if (!r) return;
    // With a null owner the variable itself keeps null, while its element Cells get the empty
    // name.
    const StrRep* name = owner ? owner : str_empty();
    for (Elem* e = r->first; e; e = next(e)) e->cell.owner = name;
}

void array_move(Cell* dst, Cell* src) {
    ArrayRoot* sr = root(src);
    Cell* s = sr ? sr->cell : src;
    dst = whole(dst);
    if (dst == s) return;
    if (sr) take_scalar_store(sr);
    pre_change();
    if (ArrayRoot* dr = root(dst)) release(dr);
    cell_set_empty(dst);
    dst->type = s->type;
    dst->v = s->v;
    s->type = VT_EMPTY;
    s->v.d = 0;
    s->v.s = nullptr;
    if (!sr) return;
    dst->array = sr;
    dst->depth = s->depth;
    sr->cell = dst;
    s->array = nullptr;
    s->depth = 0;
    array_set_owner(dst, dst->owner);
    show_first(sr);
}

void array_combine(Cell* left, Cell* right, void (*op)(Cell* target, Cell* source, void* ctx),
                   void* ctx) {
    ArrayRoot* lr = root(left);
    ArrayRoot* rr = root(right);
    if (!lr || !rr) return;
    take_scalar_store(lr);
    take_scalar_store(rr);
    // Depth first in key order; one frame per level of the left array.
    struct Frame {
        Node* x;
        Level* r;
    };
    std::vector<Frame> stack{{tree_first(&lr->top), &rr->top}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!f.x) {
            stack.pop_back();
            continue;
        }
        Node* x = f.x;
        Level* rl = f.r;
        f.x = tree_next(x);
        Node* y = level_find(rl, node_key(x));
        if (!y) continue;
        if (!is_prefix(x))
            op(cell(as_elem(x)), cell(first(y)), ctx);
        else if (is_prefix(y))
            stack.push_back({tree_first(&as_prefix(x)->child), &as_prefix(y)->child});
    }
    show_first(lr);
}

Cell* array_rotate(Cell* c, int subs, int32_t count) {
    Elem* e = elem(c);
    if (!e) return c;
    ArrayRoot* r = e->level->root;
    int level = subs < 1 ? 1 : subs;
    if (level > e->cell.depth) return c;
    Node* x = e;
    for (int j = e->cell.depth; j > level; --j) x = x->level->owner;
    Level* l = x->level;
    take_scalar_store(r);
    cell_drop_regex(r->cell);
    std::vector<Cell*> cells;
    cells.reserve(l->count);
    for (Node* n = tree_first(l); n; n = tree_next(n)) cells.push_back(cell(first(n)));
    std::size_t len = cells.size();
    if (len > 1) {
        int64_t k = static_cast<int64_t>(count) % static_cast<int64_t>(len);
        if (k < 0) k += static_cast<int64_t>(len);
        if (k) {
            // Values (text references included) are permuted, never copied.
            struct Value {
                uint8_t type;
                decltype(Cell::v) v;
            };
            std::vector<Value> old;
            old.reserve(len);
            for (Cell* m : cells) old.push_back({m->type, m->v});
            for (std::size_t i = 0; i < len; ++i) {
                const Value& from = old[(i + static_cast<std::size_t>(k)) % len];
                cells[i]->type = from.type;
                cells[i]->v = from.v;
            }
        }
    }
    show_first(r);
    // For the first level the result is the variable itself (showing the
    // first element's new value).
    return l == &r->top ? r->cell : cells[0];
}

Cell* bi_rotate(BuiltinArgs& args) {
    ValueRef* a = (args.count >= 1 && args.refs) ? args.refs[0] : nullptr;
    if (!a || !a->cell || a->cell->depth == 0) report_error(E_ROTATE_NEEDS_ARRAY);
    return array_rotate(a->cell, a->subscripts, 1);
}

std::string array_subscript_text(const Cell* c) {
    Elem* e = elem(c);
    if (!e) return {};
    std::vector<const Node*> path;
    // Owners are followed upward, so the path is collected last subscript first and read in
    // reverse below. Subscripts 1 and "b" with a SUBSEP of ":" give "1:b".
    for (const Node* x = e; x; x = x->level->owner) path.push_back(x);
    std::string scratch;
    std::string sep(cell_to_text(builtin_cell(V_SUBSEP), scratch));
    std::string out;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (it != path.rbegin()) out += sep;
        const Node* x = *it;
        if (x->text_key)
            out.append(node_text(x));
        else
            out += std::to_string(x->key.i);
    }
    return out;
}

void array_store_texts(Cell* var, const std::string_view* items, std::size_t n, int32_t first,
                       bool classify) {
    var = whole(var);
    // Keys past the largest integer are not stored.
    std::size_t room = static_cast<std::size_t>(INT32_MAX - static_cast<int64_t>(first)) + 1;
    n = std::min(n, room);
    if (!g_reference_path && refill_texts(var, items, n, first, classify)) return;
    if (var->array) array_clear(var);
    if (n == 0) return;
    pre_change();
    ArrayRoot* r = make_root(var);
    std::vector<Node*> nodes;
    nodes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Elem* e = make_elem(var->owner, 1);
        set_int_key(e, static_cast<int32_t>(first + static_cast<int64_t>(i)));
        cell_set_text(&e->cell, items[i], VT_STRING);
        if (classify) cell_classify(&e->cell);
        nodes.push_back(e);
    }
    r->first = as_elem(nodes[0]);
    level_build(&r->top, nodes.data(), nodes.size());
    r->count = static_cast<uint32_t>(n);
    show_first(r);
    var->depth = 1;
}

void array_store_strings(Cell* var, const std::vector<std::string>& items) {
    // The views point into the caller's strings, which outlive the call.
    std::vector<std::string_view> views(items.begin(), items.end());
    array_store_texts(var, views.data(), views.size(), 0, false);
}

void array_store_environ(const std::vector<std::string>& entries) {
    array_store_strings(builtin_cell(V_ENVIRON), entries);
}

}  // namespace orvik
