// process_file and record_loop: INITIAL, the main pattern walk (simple, range
// and GROUP entries, `cycle` restarting it), NOMATCH, FINAL.
#include "driver/scan.h"

#include <vector>

#include "compiler/utility.h"
#include "eval/eval.h"
#include "input/fields.h"
#include "input/input.h"
#include "regex/screen.h"
#include "values/reference.h"

namespace orvik {

bool utility_reads_input() {
    const Utility& u = g_utility;
    return !u.initial_actions.empty() || !u.patterns.empty() || !u.final_actions.empty() ||
           !u.end_actions.empty();
}

// The action of GROUP member k (1-based), or of the next member that has one.
static const ActionString* group_action(const GroupDescriptor& g, int k) {
    for (std::size_t i = static_cast<std::size_t>(k - 1); i < g.actions.size(); ++i)
        if (g.actions[i]) return g.actions[i];
    return g_utility.default_action;
}

// Whether the main part runs nothing that depends on the record: no main rule
// and no NOMATCH action, or only unconditional rules whose actions do nothing.
// Asked after the first record, when every such action has run (and so has
// been decoded) once.
static bool main_part_is_idle(const std::vector<PatternEntry*>& entries) {
    if (g_reference_path) return false;  // every record runs through the loop
    if (entries.empty()) return g_utility.nomatch_actions.empty();
    for (const PatternEntry* e : entries)
        if (e->group || e->start || !e->action || !action_does_nothing(*e->action)) return false;
    return true;
}

// An action of the main part. Nothing evaluated holds $0's Cell when it starts (the
// pattern's evaluation is over), which lets its field assignments defer the join of $0.
// Screened: the record screen is armed and must learn that the record may have changed.
template <bool Screened>
inline void run_rule_action(const ActionString& a) {
    record_cell_released();
    run_action(a);
    if (Screened) record_screen().invalidate();
}

// A rule's pattern. A test of an expression constant against the record leaves
// the record as it was; anything else may have changed it.
template <bool Screened>
inline bool test_pattern(const PatternString& p) {
    if (!Screened) return eval_pattern(p);
    RecordScreen& screen = record_screen();
    const uint64_t before = screen.tests();
    const bool r = eval_pattern(p);
    if (screen.tests() == before) screen.invalidate();
    return r;
}

// The main part for the current record: the entries in order (`cycle`
// restarting them), then NOMATCH when no entry took the record. False when
// the record loop ends here (exit, endfile and the like).
template <bool Screened>
__attribute__((always_inline)) inline bool run_main_part(const std::vector<PatternEntry*>& entries) {
    const std::size_t count = entries.size();
    bool taken = false;
    std::size_t i = 0;
    if (Screened) record_screen().invalidate();  // a new record
    while (i < count) {
        PatternEntry& e = *entries[i];
        if (e.group) {
            int k = match_group_pattern(*e.group);
            // Building its list evaluates expressions.
            if (Screened) record_screen().invalidate();
            if (k > 0) {
                run_rule_action<Screened>(*group_action(*e.group, k));
                taken = true;
            }
        } else if (!e.start) {
            run_rule_action<Screened>(*e.action);
            taken = true;
        } else if (e.range_active) {
            run_rule_action<Screened>(*e.action);
            taken = true;
            // The stop pattern is tested after the action, never on the
            // record that opened the range.
            if (test_pattern<Screened>(*e.stop)) e.range_active = false;
        } else if (test_pattern<Screened>(*e.start)) {
            run_rule_action<Screened>(*e.action);
            taken = true;
            if (e.stop) e.range_active = true;
        }
        int rc = run_control();
        if (rc == kRunCycle) {
            set_run_control(0);
            i = 0;
            continue;
        }
        if (rc != 0) break;
        ++i;
    }
    if (run_control() == 0 && !taken) {
        for (const ActionString* a : g_utility.nomatch_actions) {
            if (run_control() != 0) break;
            run_rule_action<Screened>(*a);
        }
    }
    int rc = run_control();
    if (rc == kRunNext) {
        set_run_control(0);
    } else if (rc != 0) {
        return false;
    }
    return true;
}

// The records after the first, with or without the record screen.
template <bool Screened>
static void rest_of_records(const std::vector<PatternEntry*>& entries) {
    while (get_record() && run_main_part<Screened>(entries)) {
    }
}

static void record_loop() {
    // The entries in a flat list: they neither move nor change in number while
    // records are read (run-time compilation makes actions only).
    std::vector<PatternEntry*> entries;
    entries.reserve(g_utility.patterns.size());
    for (PatternEntry& e : g_utility.patterns) entries.push_back(&e);
    update_counters(nullptr);
    // Armed by an earlier input's first record, the screen serves this one's too.
    const bool screened = record_screen().armed();
    if (get_record() && (screened ? run_main_part<true>(entries) : run_main_part<false>(entries))) {
        // The first record showed which rules test expression constants.
        record_screen().arm(!g_reference_path);
        if (main_part_is_idle(entries)) {
            // Running nothing for the records in between leaves what running
            // nothing for each of them would: the last one and the counts.
            do {
                skip_buffered_records();
            } while (get_record() && run_main_part<false>(entries));
        } else if (record_screen().armed()) {
            rest_of_records<true>(entries);
        } else {
            rest_of_records<false>(entries);
        }
    }
    update_counters(nullptr);
}

void process_file() {
    if (!utility_reads_input()) return;
    for (const ActionString* a : g_utility.initial_actions) {
        if (run_control() != 0) break;
        run_action(*a);
        int rc = run_control();
        if (rc == kRunNext || rc == kRunCycle) set_run_control(0);  // only ends that action
    }
    if (run_control() == 0) record_loop();
    bool exited = run_control() == kRunExit;
    set_run_control(0);
    for (const ActionString* a : g_utility.final_actions) {
        if (run_control() != 0) break;
        run_action(*a);
        if (run_control() != kRunExit) set_run_control(0);
    }
    if (run_control() != 0 || exited) set_run_control(kRunStopInput);
}

}  // namespace orvik
