// The variable table: names and Cells, the built-in variables with their
// initial values, and the lookups behind pd_sym, ud_sym and e_type.
#include "values/vars.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "driver/diag.h"
#include "values/consts.h"

namespace orvik {

// Keeps each global's name and Cell at the same position in two parallel vectors, with a hash
// index leading from name to position. The built-in entries are laid down first, and table()
// triggers that set-up on first use, so the lookups work without an earlier init_variables call.
// Lookups by name return the position plus one, leaving 0 for "not found", while var_name and
// var_cell take the position itself. New names are appended without a Cell, and truncation cuts
// from the end, so the positions of the remaining entries never shift.
bool g_compile_time = false;
bool (*g_local_lookup)(std::string_view name, LocalHit* hit) = nullptr;

namespace {

struct Table {
    std::vector<const StrRep*> names;
    // Runs parallel to names. An entry is null until var_cell first needs it, except for the
    // built-ins, which point into the array below.
    std::vector<Cell*> cells;
    // Name → 0-based index of its first entry, for lookups in O(1).
    std::unordered_map<std::string_view, int> index;
    Cell builtin[kBuiltinVars];  // permanent: never released, never retired
    Cell unix_rs, dos_rs;
    std::vector<const StrRep*> retired;  // names dropped by var_truncate
    std::vector<Cell*> retired_cells;
};

Table* g_table = nullptr;

}  // namespace

Cell* g_builtin_cells = nullptr;

namespace {

const char* const kBuiltinNames[kBuiltinVars] = {
    "RLENGTH", "CLENGTH", "MLENGTH", "RSTART", "CSTART", "MSTART", "FALSE", "FILENAME",
    "FNR", "FS", "LONGEST_EXP", "NF", "NR", "OFMT", "OFS", "ORS", "RETAIN_FS", "RS",
    "TRANS_FROM", "TRANS_TO", "TRUE", "DEGREES", "_arg_chk", "ARGC", "ARGI", "ARGV",
    "TRACE", "NG", "CYCLE_COUNT", "MAX_CYCLE", "ENVIRON", "ECHO_INPUT", "Orvik_Path",
    "Gregorian", "FILE_SORT", "SUBSEP", "MATCH_INDEX", "FILE_SEARCH", "FILE_SEARCH_PAT",
    "SPAN_RECORDS", "FILEDATE", "FILETIME", "FILESIZE", "FILEPATH", "FILEATTR",
    "FILECDATE", "FILECTIME", "FILEADATE", "FILEATIME", "CONVFMT", "RT", "RECLEN",
    "FIELDWIDTHS", "FIELDFILL", "IGNORECASE", "DELAY_INPUT_PARSE",
};

void make_permanent(Cell* c, const StrRep* name) {
    c->slot = kPermanentSlot;
    c->in_use = 1;
    c->owner = name;
    c->var_flag = 1;
}

// Whatever has no case here starts as integer 0, for example NF and NR.
void set_initial(Cell* c, int v) {
    switch (v) {
        case V_LONGEST_EXP:
        case V_TRUE:
        case V_ARGI:
        case V_CYCLE_COUNT:
        case V_GREGORIAN: cell_set_int(c, 1); break;
        case V_MAX_CYCLE: cell_set_int(c, 100); break;
        case V_FILENAME:
        case V_ARGV:
        case V_ENVIRON: cell_set_str(c, str_empty()); break;
        case V_FS: cell_set_regex(c, kRegexFsDefault); break;
        case V_RS: cell_set_regex(c, kRegexUnixRs); break;
        case V_OFMT:
        case V_CONVFMT: cell_set_str(c, str_static("%.6g")); break;
        case V_OFS: cell_set_str(c, str_static(" ")); break;
        case V_ORS: cell_set_str(c, str_static("\n")); break;
        case V_TRANS_FROM: cell_set_str(c, str_static("ABCDEFGHIJKLMNOPQRSTUVWXYZ")); break;
        case V_TRANS_TO: cell_set_str(c, str_static("abcdefghijklmnopqrstuvwxyz")); break;
        case V_SUBSEP: cell_set_char(c, ','); break;
        case V_FIELDFILL: cell_set_char(c, ' '); break;
        case V_FILE_SORT:
        case V_MATCH_INDEX:
        case V_FILE_SEARCH_PAT:
        case V_RT:
        case V_FIELDWIDTHS: cell_set_empty(c); break;
        default: cell_set_int(c, 0); break;
    }
}

// The mask works because an alignment is a power of two. With an alignment of 8, a size of 21
// becomes 24 and 16 stays 16.
std::size_t round_up(std::size_t n) { return (n + alignof(StrRep) - 1) & ~(alignof(StrRep) - 1); }

// The built-in names as static texts, made in one block (they live as long
// as the program, like every static text).
void make_builtin_names(const StrRep** out) {
    std::size_t lens[kBuiltinVars];
    std::size_t total = 0;
    for (int v = 0; v < kBuiltinVars; ++v) {
        lens[v] = std::strlen(kBuiltinNames[v]);
        total += round_up(offsetof(StrRep, data) + lens[v] + 1);
    }
    char* block = static_cast<char*>(::operator new(total));
    for (int v = 0; v < kBuiltinVars; ++v) {
        StrRep* s = reinterpret_cast<StrRep*>(block);
        s->len = lens[v];
        s->refs = 1;
        // Marks the text static so that str_unref leaves it alone: it lies inside the shared block
        // and cannot be deleted by itself.
        s->is_static = 1;
        std::memcpy(s->data, kBuiltinNames[v], lens[v] + 1);
        out[v] = s;
        block += round_up(offsetof(StrRep, data) + lens[v] + 1);
    }
}

}  // namespace

void init_variables() {
    if (g_table) return;
    // Must come before the set_initial calls, which refer to these constants for FS and RS.
    seed_regex_constants();
    g_table = new Table();
    Table& t = *g_table;
    t.names.resize(kBuiltinVars);
    make_builtin_names(t.names.data());
    t.cells.reserve(kBuiltinVars + 32);
    t.index.reserve(kBuiltinVars + 32);
    for (int v = 0; v < kBuiltinVars; ++v) {
        Cell* c = &t.builtin[v];
        make_permanent(c, t.names[v]);
        set_initial(c, v);
        t.cells.push_back(c);
        t.index.emplace(t.names[v]->view(), v);
    }
    g_builtin_cells = t.builtin;
    // The two separator Cells enter neither names nor index, so they are not found by name and do
    // not count towards var_count.
    make_permanent(&g_table->unix_rs, str_static("Unix_RS"));
    cell_set_regex(&g_table->unix_rs, kRegexUnixRs);
    make_permanent(&g_table->dos_rs, str_static("DOS_RS"));
    cell_set_regex(&g_table->dos_rs, kRegexDosRs);
}

static Table& table() {
    if (!g_table) init_variables();
    return *g_table;
}

int global_lookup(std::string_view name) {
    Table& t = table();
    auto it = t.index.find(name);
    if (it == t.index.end()) return 0;
    // Names are unique in the table, so the first match is the only one.
    if (g_compile_time && it->second < kBuiltinVars) return 0;
    // The first user variable sits at position 56 and is returned as 57.
    return it->second + 1;
}

int var_lookup(std::string_view name, LocalHit* hit) {
    LocalHit h;
    if (g_local_lookup && g_local_lookup(name, &h) && h.scope != 0) {
        if (hit) *hit = h;
        return 0;
    }
    // Clears whatever the caller's struct held, since a leftover nonzero scope would read as a
    // local.
    if (hit) *hit = LocalHit{};
    return global_lookup(name);
}

int var_add(std::string_view name) {
    Table& t = table();
    if (static_cast<int>(t.names.size()) >= kMaxVars) report_error(E_TOO_MANY_VARIABLES);
    const StrRep* s = str_static(name);
    t.names.push_back(s);
    t.cells.push_back(nullptr);
    // The key views the static copy, not the caller's buffer, so it stays valid after the call. If
    // the name is already indexed, emplace keeps the earlier position.
    t.index.emplace(s->view(), static_cast<int>(t.names.size()) - 1);
    return static_cast<int>(t.names.size());
}

int var_count() { return static_cast<int>(table().names.size()); }

void var_truncate(int count) {
    Table& t = table();
    // The built-ins cannot be dropped: a count of 0 still leaves 56 names.
    if (count < kBuiltinVars) count = kBuiltinVars;
    while (static_cast<int>(t.names.size()) > count) {
        int ix = static_cast<int>(t.names.size()) - 1;
        auto it = t.index.find(t.names[ix]->view());
        // Erases the entry only if it refers to this position; one for an earlier position with
        // the same name must survive.
        if (it != t.index.end() && it->second == ix) t.index.erase(it);
        // A Cell may still be referenced by a value made while it existed;
        // it is kept (unreachable by name from now on).
        t.retired.push_back(t.names.back());
        if (t.cells.back()) t.retired_cells.push_back(t.cells.back());
        t.names.pop_back();
        t.cells.pop_back();
    }
}

const StrRep* var_name(int index) { return table().names[index]; }

Cell* var_cell(int index) {
    Table& t = table();
    // A reference into the vector, so the Cell made below is stored in the table. The index is not
    // range-checked.
    Cell*& c = t.cells[index];
    if (!c) {
        c = cell_new_heap();
        c->owner = t.names[index];
        c->var_flag = 1;
    }
    return c;
}

Cell* unix_rs_cell() { return &table().unix_rs; }
Cell* dos_rs_cell() { return &table().dos_rs; }

// Folds the three string types 2, 3 and 4 into 2 and closes the gap above them: 3 gives 2, 4 goes
// through 3 to 2, 5 gives 3 and 7 gives 5.
int e_type_of(const Cell* c) {
    int t = c->type;
    if (t > 2) --t;
    if (t > 2) --t;
    return t;
}

Cell* pd_sym_number(int n, const StrRep** name) {
    if (n < 1 || n > kBuiltinVars) return nullptr;
    if (name) *name = var_name(n - 1);
    return var_cell(n - 1);
}

Cell* ud_sym_number(int n, const StrRep** name) {
    // Users are numbered from 1 after the built-ins, so with 58 names in the table only 1 and 2
    // are valid, at positions 56 and 57.
    int users = var_count() - kBuiltinVars;
    if (n < 1 || n > users) return nullptr;
    if (name) *name = var_name(kBuiltinVars + n - 1);
    return var_cell(kBuiltinVars + n - 1);
}

static Cell* sym_name(std::string_view name, bool users_only) {
    LocalHit hit;
    bool saved = g_compile_time;
    // Borrows the compile-time flag to hide built-in names for this one lookup; the saved value
    // goes back straight after, so the caller's mode is unchanged.
    g_compile_time = users_only;
    int n = var_lookup(name, &hit);
    g_compile_time = saved;
    // A local wins even when only user names are wanted. This test must precede the one on n,
    // which is 0 for a local too.
    if (hit.scope != 0) return hit.cell;
    if (n == 0) return nullptr;
    return var_cell(n - 1);
}

Cell* pd_sym_name(std::string_view name) { return sym_name(name, false); }
Cell* ud_sym_name(std::string_view name) { return sym_name(name, true); }

}  // namespace orvik
