// A minimal record for `$` references until the input side supplies its
// own fields: the text given to set_minimal_record, split at runs of blanks and
// tabs, with assignments to a field, to $0 and to NF kept consistent.
#include <string>
#include <vector>

#include "eval/eval.h"
#include "eval/runtime.h"
#include "values/vars.h"

namespace orvik {

// Once set, this takes over from the minimal record: field_cell forwards to it and minimal_special
// does nothing.
Cell* (*g_field_cell)(int32_t n) = nullptr;
void (*g_before_nf)() = nullptr;

namespace {

// Beyond this field number the minimal record keeps no Cells of its own.
constexpr int32_t kMaxMinimalFields = 1 << 16;

struct MinimalRecord {
    std::vector<Cell*> fields;  // 0 is $0
    // May be smaller than the number of Cells in fields, which never shrinks; the Cells beyond it
    // stay allocated for reuse.
    int32_t nf = 0;
    Cell far;  // stands for any field beyond kMaxMinimalFields
};

// Created on first use and never destroyed, so Cells handed out stay valid until the program ends.
MinimalRecord& rec() {
    static auto* r = [] {
        auto* m = new MinimalRecord();
        m->far.slot = kPermanentSlot;
        m->far.in_use = 1;
        m->far.owner = str_static("$");
        return m;
    }();
    return *r;
}

Cell* make_field() {
    Cell* c = cell_new_heap();
    c->slot = kPermanentSlot;
    // An owner makes the field count as named, so assign_values and increment accept it as a
    // target and the store hook runs.
    c->owner = str_static("$");
    c->var_flag = 1;
    return c;
}

// Creates the missing Cells up to n. The vector holds pointers, so its growth does not move Cells
// already handed out.
Cell* minimal_field(int32_t n) {
    MinimalRecord& r = rec();
    if (n > kMaxMinimalFields) {
        cell_set_empty(&r.far);
        return &r.far;
    }
    while (static_cast<int32_t>(r.fields.size()) <= n) r.fields.push_back(make_field());
    return r.fields[static_cast<std::size_t>(n)];
}

void split_minimal() {
    MinimalRecord& r = rec();
    Cell* zero = minimal_field(0);
    std::string scratch;
    std::string text(cell_to_text(zero, scratch));
    // Empties the old fields first, so that a shorter record leaves no values from a longer one.
    for (std::size_t i = 1; i < r.fields.size(); ++i) cell_set_empty(r.fields[i]);
    int32_t n = 0;
    std::size_t i = 0;
    // Leading and trailing separators make no empty fields, and a newline separates too: "  a
    // b\tc\n" gives three fields.
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
        if (i >= text.size()) break;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\n') ++j;
        Cell* f = minimal_field(++n);
        cell_set_text(f, std::string_view(text).substr(i, j - i));
        cell_classify(f);
        i = j;
    }
    r.nf = n;
    cell_set_int(builtin_cell(V_NF), n);
}

// Joins fields 1 to count with OFS, empty ones included: "a", "" and "c" with OFS "-" give "a--c".
// A count of 0 makes $0 empty.
void rebuild_minimal(int32_t count) {
    MinimalRecord& r = rec();
    std::string ofs_scratch;
    std::string ofs(cell_to_text(builtin_cell(V_OFS), ofs_scratch));
    std::string out;
    for (int32_t k = 1; k <= count; ++k) {
        if (k > 1) out += ofs;
        std::string scratch;
        out += cell_to_text(minimal_field(k), scratch);
    }
    r.nf = count;
    cell_set_int(builtin_cell(V_NF), count);
    Cell* zero = minimal_field(0);
    cell_set_text(zero, out);
    cell_classify(zero);
}

// Keeps the three views in step after a store: a new $0 is split again, while a new NF or field
// rebuilds $0.
void minimal_special(Cell* c) {
    MinimalRecord& r = rec();
    if (g_field_cell) return;
    if (!r.fields.empty() && c == r.fields[0]) {
        split_minimal();
        return;
    }
    if (c == builtin_cell(V_NF)) {
        int32_t v = cell_to_int(c);
        if (v < 0) v = 0;
        if (v > kMaxMinimalFields) v = kMaxMinimalFields;
        // Lowering NF from 5 to 3 empties fields 4 and 5 before $0 is joined from the first three.
        for (int32_t k = v + 1; k <= r.nf; ++k) cell_set_empty(minimal_field(k));
        rebuild_minimal(v);
        return;
    }
    for (std::size_t k = 1; k < r.fields.size(); ++k) {
        if (r.fields[k] == c) {
            int32_t n = static_cast<int32_t>(k);
            // Storing to $5 while NF is 3 raises NF to 5; storing to a field within the record
            // keeps the count.
            rebuild_minimal(n > r.nf ? n : r.nf);
            return;
        }
    }
}

}  // namespace

void (*g_special_assigned)(Cell* c) = minimal_special;

Cell* field_cell(int32_t n) {
    if (g_field_cell) return g_field_cell(n);
    Cell* f = minimal_field(n);
    // Referring to a field past NF gives an empty value but does not raise NF; that waits for a
    // store.
    if (n > rec().nf) cell_set_empty(f);
    return f;
}

void set_minimal_record(std::string_view text) {
    Cell* zero = minimal_field(0);
    cell_set_text(zero, text);
    cell_classify(zero);
    split_minimal();
}

Cell* current_record_cell() { return field_cell(0); }

}  // namespace orvik
