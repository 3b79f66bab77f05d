// special_assigned: what storing a value into a field, $0, a match Cell or one
// of the special built-in variables does beyond the store (FS and RS become
// compiled separators, NF cuts or extends the record, FILENAME opens an input,
// FIELDWIDTHS and RECLEN change how records and fields are cut, ...).
#include "driver/diag.h"
#include "input/fields.h"
#include "input/input.h"
#include "input/record.h"
#include "input/separator.h"
#include "input/stream.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {

namespace {

struct HookedVars {
    Cell *fs, *rs, *nf, *filename, *echo, *widths, *reclen, *ignorecase, *longest, *delay;
};

const HookedVars& hooked_vars() {
    static HookedVars s{builtin_cell(V_FS),          builtin_cell(V_RS),
                      builtin_cell(V_NF),          builtin_cell(V_FILENAME),
                      builtin_cell(V_ECHO_INPUT),  builtin_cell(V_FIELDWIDTHS),
                      builtin_cell(V_RECLEN),      builtin_cell(V_IGNORECASE),
                      builtin_cell(V_LONGEST_EXP), builtin_cell(V_DELAY_INPUT_PARSE)};
    return s;
}

struct FirstBytes {
    bool t[256] = {};
    constexpr FirstBytes() {
        // Field Cells (1) and the executor's match Cells (2, 3), then the
        // first letters of the variables this hook acts on.
        for (unsigned char c : {1, 2, 3}) t[c] = true;
        for (unsigned char c : {'F', 'R', 'N', 'E', 'I', 'L', 'D'}) t[c] = true;
    }
};
constexpr FirstBytes kFirst;

void forget_match() {
    if (g_forget_match) g_forget_match();
}

bool is_array(const Cell* c) { return c->depth != 0 || c->array != nullptr; }

// FS and RS: a text value is compiled into its slot and the variable becomes
// that regular-expression constant.
void separator_assigned(Cell* c, uint32_t slot) {
    if (is_array(c) || c->type == VT_REGEX) return;
    if (slot == kRegexFsSlot) {
        bool blank = (is_string_type(c->type) && c->text() == " ") || (c->type == VT_CHAR && c->v.c == ' ');
        if (blank) {
            cell_set_regex(c, kRegexFsDefault);
            return;
        }
    } else {
        bool empty = c->type == VT_EMPTY || (is_string_type(c->type) && c->text().empty());
        if (empty) {
            cell_set_regex(c, kRegexParagraph);
            return;
        }
    }
    set_regex_slot(slot, regex_text(c));
    cell_set_regex(c, static_cast<uint16_t>(slot));
}

}  // namespace

extern const bool kHookedFirstByte[256];
const bool kHookedFirstByte[256] = {
#define F(i) kFirst.t[i]
#define R16(b) F(b), F(b + 1), F(b + 2), F(b + 3), F(b + 4), F(b + 5), F(b + 6), F(b + 7), \
    F(b + 8), F(b + 9), F(b + 10), F(b + 11), F(b + 12), F(b + 13), F(b + 14), F(b + 15)
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef F
};

void input_variables_changed() { ++g_separator_epoch; }

void special_assigned_hook(Cell* c) { special_assigned(c); }

void special_assigned_slow(Cell* c) {
    if (!c || !c->owner || c->owner->len == 0) return;
    long long n = field_number(c);
    if (n == 0) {
        record_assigned();
        forget_match();
        return;
    }
    if (n > 0) {
        assign_field(static_cast<uint64_t>(n));
        forget_match();
        return;
    }
    unsigned char first = static_cast<unsigned char>(c->owner->data[0]);
    if (first == 2 || first == 3) {
        match_cell_assigned(c);
        forget_match();
        return;
    }
    const HookedVars& v = hooked_vars();
    if (c == v.fs) {
        settle_pending_split();
        separator_assigned(c, kRegexFsSlot);
        ++g_separator_epoch;
    } else if (c == v.rs) {
        separator_assigned(c, kRegexRsSlot);
        ++g_separator_epoch;
    } else if (c == v.nf) {
        assign_nf();
    } else if (c == v.filename) {
        std::string scratch;
        std::string name(cell_to_text(c, scratch));
        open_input(name);
    } else if (c == v.echo) {
        g_echo_input = cell_truth(c);
    } else if (c == v.widths) {
        settle_pending_split();
        assign_field_widths(c);
    } else if (c == v.reclen) {
        uint8_t t = c->type;
        if (t == VT_INT_STRING || t == VT_FLOAT_STRING || t == VT_INT || t == VT_FLOAT) {
            double d = cell_to_double(c);
            g_record_length = d <= 0 ? 0 : d >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(d);
        }
    } else if (c == v.ignorecase || c == v.longest || c == v.delay) {
        settle_pending_split();
        ++g_separator_epoch;
    }
}

}  // namespace orvik
