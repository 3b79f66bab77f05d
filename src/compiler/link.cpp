// The link pass: a function may be called before it is defined, so calls
// compile as global variables. After the last source the variables created
// during compilation are renumbered without the function names, and every
// reference to one of them becomes a call code 13 with the function number.
#include <unordered_map>
#include <unordered_set>

#include "compiler/state.h"
#include "driver/diag.h"
#include "values/vars.h"

namespace orvik::cc {

namespace {

struct Linker {
    int base = 0;
    std::vector<std::string> old_names;       // by old number - base
    std::vector<uint16_t> new_numbers;        // by old number - base
    std::unordered_map<std::string, int> functions;
    std::unordered_set<const void*> visited;  // the default action is shared

    void relink(uint8_t* code) {
        uint16_t old = read_word(code + 1);
        if (old < base || static_cast<std::size_t>(old - base) >= old_names.size()) return;
        auto f = functions.find(old_names[old - base]);
        if (f != functions.end()) {
            code[0] = T_FUNC;
            store_word(code + 1, static_cast<uint16_t>(f->second));
        } else {
            store_word(code + 1, new_numbers[old - base]);
        }
    }

    void action(ActionString* a) {
        if (!a || !visited.insert(a).second) return;
        for (std::vector<uint8_t>& p : a->pieces) {
            std::size_t pos = 0;
            for (;;) {
                uint8_t c;
                pos = next_code(p.data(), p.size(), pos, &c);
                if (c == T_GLOBAL) {
                    if (pos + 2 > p.size()) return;
                    relink(p.data() + pos - 1);
                    pos += 2;
                    continue;
                }
                if (c == T_PIECE) break;
                return;  // end code (or the bytes ran out)
            }
        }
    }

    void pattern(PatternString* s) {
        if (!s || !visited.insert(s).second) return;
        std::size_t pos = 0;
        for (;;) {
            uint8_t c;
            pos = next_code(s->data(), s->size(), pos, &c);
            if (c == T_GLOBAL) {
                if (pos + 2 > s->size()) return;
                relink(s->data() + pos - 1);
                pos += 2;
                continue;
            }
            if (c == T_PIECE) report_error(E_ACTION_STRINGS_INTERNAL);
            return;
        }
    }
};

}  // namespace

namespace {

// Renumbers the variables from the base on; false when there are none.
bool renumber(Linker& l, int var_base) {
    l.base = var_base;
    for (std::size_t i = 0; i < g_utility.function_names.size(); ++i)
        l.functions.emplace(g_utility.function_names[i], static_cast<int>(i));
    int count = var_count();
    if (count <= var_base) return false;

    // New numbers: the function names leave the table, the later names move down.
    std::vector<std::string> kept;
    uint16_t next = static_cast<uint16_t>(var_base);
    for (int i = var_base; i < count; ++i) {
        std::string name(var_name(i)->view());
        l.old_names.push_back(name);
        l.new_numbers.push_back(next);
        if (!l.functions.count(name)) {
            kept.push_back(name);
            ++next;
        }
    }
    var_truncate(var_base);
    for (const std::string& n : kept) var_add(n);
    return true;
}

}  // namespace

void link_added(ActionString* text, int var_base, int block_base) {
    Linker l;
    if (!renumber(l, var_base)) return;
    l.action(text);
    for (std::size_t b = static_cast<std::size_t>(block_base); b < g_utility.blocks.size(); ++b)
        l.action(g_utility.blocks[b]);
}

void link_utility(int var_base, int block_base) {
    Linker l;
    if (!renumber(l, var_base)) return;
    Utility& u = g_utility;
    for (ActionString* a : u.begin_actions) l.action(a);
    for (ActionString* a : u.end_actions) l.action(a);
    for (ActionString* a : u.initial_actions) l.action(a);
    for (PatternEntry& e : u.patterns) {
        if (e.group) {
            for (std::size_t i = 0; i < e.group->members.size(); ++i) {
                l.action(e.group->members[i].expression);
                l.action(e.group->actions[i]);
            }
        } else {
            l.action(e.action);
            l.pattern(e.start);
            l.pattern(e.stop);
        }
    }
    for (ActionString* a : u.nomatch_actions) l.action(a);
    for (ActionString* a : u.final_actions) l.action(a);
    for (UserFunction& f : u.functions) l.action(f.body);
    for (std::size_t b = static_cast<std::size_t>(block_base); b < u.blocks.size(); ++b)
        l.action(u.blocks[b]);
}

}  // namespace orvik::cc
