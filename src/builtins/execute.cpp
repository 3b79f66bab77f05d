// execute: compiles the text as one action with the compiler's state saved
// around it, runs or evaluates it, then removes what the compilation added
// (its ActionString and nested blocks; names and constants stay). An error
// that is to return here unwinds as ExecuteReturn and the executor's state is
// put back as it was at the call.
#include "builtins/execute.h"

#include <cstdint>
#include <deque>
#include <string>

#include "compiler/compiler.h"
#include "compiler/utility.h"
#include "driver/diag.h"
#include "eval/eval.h"
#include "values/array.h"

namespace orvik {

namespace {

constexpr int kStatusMemory = 6;

void append_element_line(Cell* elem, void* ctx) {
    auto* lines = static_cast<std::deque<std::string>*>(ctx);
    std::string scratch;
    std::string line(cell_to_text(elem, scratch));
    line += '\n';
    lines->push_back(std::move(line));
}

// The text's lines: a whole array gives one line per element in array order;
// any other value is one line exactly as it is (a line feed inside it ends
// the text there, which the line source does).
std::deque<std::string> text_lines(const ValueRef* text) {
    std::deque<std::string> lines;
    Cell* c = text->cell;
    if (c->depth > 0 && text->subscripts == 0) {
        array_walk(c, append_element_line, &lines);
    } else {
        std::string scratch;
        lines.emplace_back(cell_to_text(c, scratch));
    }
    return lines;
}

// What the call gives back however it ends: the flags of report_error and
// the position it reports (the text's line markers move it), the compiled
// text and the nested blocks it made.
struct CallGuard {
    uint16_t line = g_diag.current_line;
    unsigned source = g_diag.current_source;
    std::size_t block_base = g_utility.blocks.size();
    std::size_t owned_base = g_utility.owned_actions.size();

    ~CallGuard() {
        g_diag.in_execute = false;
        g_diag.execute_returns = false;
        g_diag.current_line = line;
        g_diag.current_source = source;
        // Everything the text's compilation owned was appended after the
        // bases: its ActionString and its nested blocks (also those of a
        // compilation that an error cut short).
        if (g_utility.blocks.size() > block_base) g_utility.blocks.resize(block_base);
        if (g_utility.owned_actions.size() > owned_base) {
            g_utility.owned_actions.erase(
                g_utility.owned_actions.begin() + static_cast<std::ptrdiff_t>(owned_base),
                g_utility.owned_actions.end());
        }
    }
};

// Scopes the running activation has open where the text runs.
uint16_t open_scopes() {
    EvalState s = save_eval_state();
    return static_cast<uint16_t>(s.scope_top - s.scope_base);
}

Cell* compile_and_run(const ValueRef* text, bool evaluate) {
    // Line markers in the text carry the current input's record number.
    uint32_t records = 0;
    if (!g_diag.record_count || !g_diag.record_count(records)) records = 0;
    ActionString* compiled =
        compile_execute_text(text_lines(text), static_cast<uint16_t>(records & 0xFFFF),
                             static_cast<uint8_t>(g_diag.current_source), open_scopes());
    if (!evaluate) {
        run_text(*compiled);
        Cell* r = cell_new();
        cell_set_int(r, 1);
        return r;
    }
    Cell* r = cell_new();
    Cell* named = nullptr;
    eval_text(*compiled, r, &named);
    if (named) {
        cell_release(r);
        return named;
    }
    return r;
}

}  // namespace

Cell* execute_text(const ValueRef* text, bool evaluate, bool return_on_error) {
    if (g_diag.in_execute) {
        // Ends the running call, whatever that call asked for.
        g_diag.execute_returns = true;
        report_error(E_NESTED_EXECUTE);
        return cell_new();  // not reached: the report unwinds to the running call
    }
    const EvalState before = save_eval_state();
    CallGuard guard;
    g_diag.in_execute = true;
    g_diag.execute_returns = return_on_error;
    Cell* result = nullptr;
    try {
        result = compile_and_run(text, evaluate);
    } catch (const ExecuteReturn& r) {
        if (r.status == kStatusMemory) exit_program(kStatusMemory);
        restore_eval_state(before);
        return cell_new();
    }
    // The text's effects stay, and so does a control code it left (next,
    // exit, ...). The rest of the executor's state is the caller's again:
    // its pattern flag, a switch it is inside, and the scopes (a `local` at
    // the text's top level would otherwise stay open).
    EvalState after = save_eval_state();
    EvalState back = before;
    back.ctl = after.ctl;
    back.run_code = after.run_code;
    restore_eval_state(back);
    return result;
}

Cell* bi_execute(BuiltinArgs& a) {
    bool evaluate = a.count >= 2 && cell_truth(a.cell(1));
    bool return_on_error = a.count >= 3 && cell_truth(a.cell(2));
    if (a.count < 1) {
        ValueRef empty;
        Cell none;
        empty.cell = empty.base = &none;
        return execute_text(&empty, evaluate, return_on_error);
    }
    return execute_text(a.refs[0], evaluate, return_on_error);
}

}  // namespace orvik
