// What the matching built-ins need around them in a test: named variable
// Cells, a permanent record Cell, the executor's hooks recorded (the last
// match, the special-variable calls), variables for {name} lookups, and calls
// whose replacement argument is evaluated by the handler.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builtins/strings.h"
#include "builtins/substitute.h"
#include "call.h"
#include "values/array.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {
// Runs a matching built-in on hand-made arguments and keeps what it reported through the hooks.
// The hooks are captureless lambdas, so they find the running test through current(), which is set
// before they are installed and cleared after they are removed. call() turns each Arg into a
// reference, runs the handler, copies the result out, gives everything back and compares the Cell
// pool with its count at the start. The recorded matches, assignments and evaluations add up over
// the calls of one test.
extern void (*g_regex_release)(CompiledRegex* re);  // values/cell.cpp
}

namespace orvik::test {

class Names : public NameSource {
public:
    std::map<std::string, std::string> vars;
    bool variable_text(std::string_view name, std::string& text) override {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return false;
        text = it->second;
        return true;
    }
    // Integer and field lookups fail every time, so a {name} can be answered only from the texts
    // in vars.
    bool variable_integer(std::string_view, long long&) override { return false; }
    bool field_text(long long, std::string&) override { return false; }
};

// One argument of a call: a value (a temporary, as a constant or an
// expression gives), a variable's own Cell, or a deferred argument.
struct Arg {
    // The kind decides which members count: Variable uses cell and subscripts, the other two use
    // value.
    enum Kind { Value, Variable, Deferred } kind = Value;
    Val value;
    Cell* cell = nullptr;
    int subscripts = 0;
};
inline Arg V(Val v) { return {Arg::Value, std::move(v), nullptr, 0}; }
inline Arg Var(Cell* c, int subscripts = 0) { return {Arg::Variable, {}, c, subscripts}; }
inline Arg Deferred() { return {Arg::Deferred, {}, nullptr, 0}; }

struct Recorded {
    std::vector<std::string> matches;  // text of each noted last match
    std::vector<Cell*> assigned;
};

class MatchingTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_variables();
        seed_regex_constants();
        g_regex_release = release_regex;
        set_name_source(&names);
        record_ = named("$0", S(""));
        record_->slot = kPermanentSlot;
        current() = this;
        g_record_cell = [] { return current()->record_; };
        g_note_last_match = [](const MatchResult& m, std::string_view subject, bool on_record) {
            current()->last_match = m;
            current()->last_on_record = on_record;
            // Stored as a copy because the subject is only a view. An offset beyond its end would
            // make substr throw.
            current()->seen.matches.emplace_back(subject.substr(m.offset, m.length));
            current()->last_subject.assign(subject);
        };
        g_value_assigned = [](Cell* c) { current()->seen.assigned.push_back(c); };
    }
    void TearDown() override {
        g_record_cell = nullptr;
        g_note_last_match = nullptr;
        g_value_assigned = nullptr;
        g_run_control = nullptr;
        g_reset_group_lists = nullptr;
        set_name_source(nullptr);
        cell_set_int(builtin_cell(V_LONGEST_EXP), 1);
        cell_set_int(builtin_cell(V_IGNORECASE), 0);
        cell_set_empty(builtin_cell(V_MATCH_INDEX));
        // Elements go first, then the value, then the Cell. The record was made by named() as
        // well, so it is freed here and needs no delete of its own.
        for (Cell* c : cells_) {
            array_clear(c);
            cell_set_empty(c);
            delete c;
        }
        current() = nullptr;
    }

    // Returns a reference so that SetUp and TearDown can assign the pointer; the local static
    // gives the header one shared variable without a separate definition.
    static MatchingTest*& current() {
        static MatchingTest* t = nullptr;
        return t;
    }

    // A variable's Cell (heap, named, freed at the end of the test).
    Cell* named(const char* name, const Val& v) {
        Cell* c = cell_new_heap();
        c->owner = str_static(name);
        c->var_flag = 1;
        set_cell(c, v);
        cells_.push_back(c);
        return c;
    }
    Cell* record() { return record_; }
    void set_record(std::string_view t) { cell_set_text(record_, t); }

    // Calls a handler; a deferred argument is produced by `replacement` each
    // time the handler asks for it. The result (a fresh temporary) is
    // copied into `out` and given back.
    void call(BuiltinHandler h, std::vector<Arg> args, Val* out,
              std::function<std::string()> replacement = {}) {
        // Taken before any argument exists, so the arguments are part of the balance checked at
        // the end.
        int before = cell_pool_in_use();
        std::vector<ValueRef*> refs;
        std::vector<bool> mine;
        // Bit i stands for argument i: a deferred third argument sets 4.
        uint32_t deferred = 0;
        for (std::size_t i = 0; i < args.size(); ++i) {
            ValueRef* r;
            if (args[i].kind == Arg::Variable) {
                r = ref_new();
                r->cell = r->base = args[i].cell;
                r->subscripts = static_cast<uint8_t>(args[i].subscripts);
            } else {
                r = temp_new();
                set_cell(r->cell, args[i].value);
                if (args[i].kind == Arg::Deferred) deferred |= 1u << i;
            }
            refs.push_back(r);
        }
        replacement_ = std::move(replacement);
        BuiltinArgs a;
        a.refs = refs.data();
        a.count = static_cast<int>(refs.size());
        a.deferred = deferred;
        if (deferred) {
            a.ctx = this;
            // Each request makes a new temporary and is counted, so a test can tell how often the
            // handler evaluated its replacement.
            a.eval_deferred = [](void* ctx, int) {
                MatchingTest* t = static_cast<MatchingTest*>(ctx);
                ++t->evaluations;
                ValueRef* r = temp_new();
                cell_set_text(r->cell, t->replacement_());
                return r;
            };
        }
        Cell* r = h(a);
        // ASSERT can only return from a void function, which is why the result leaves through
        // `out` and call_int wraps this method.
        ASSERT_NE(r, nullptr);
        // An owner would mean that the handler returned a variable's own Cell and not a temporary.
        EXPECT_EQ(r->owner, nullptr);
        if (out) {
            std::string scratch;
            switch (r->type) {
                case VT_INT: *out = I(r->v.i); break;
                case VT_FLOAT: *out = F(r->v.d); break;
                case VT_EMPTY: *out = E(); break;
                // The text keeps the Cell's type, so a numeric text stays distinct from a plain
                // string.
                default: *out = S(std::string(cell_to_text(r, scratch)), r->type); break;
            }
        }
        cell_release(r);
        for (ValueRef* ref : refs) {
            // A Cell with an owner is a variable freed in TearDown, so only the reference is given
            // back; a temporary goes together with its Cell.
            if (ref->cell && ref->cell->owner)
                ref_release_bare(ref);
            else
                ref_release(ref);
        }
        EXPECT_EQ(cell_pool_in_use(), before) << "a Cell was not given back";
    }
    int32_t call_int(BuiltinHandler h, std::vector<Arg> args,
                     std::function<std::string()> replacement = {}) {
        Val v;
        call(h, std::move(args), &v, std::move(replacement));
        // A float or a numeric text fails here, even if its value would be equal.
        EXPECT_EQ(v.kind, Val::Int);
        return v.i;
    }

    static std::string text_of(const Cell* c) {
        std::string scratch;
        return std::string(cell_to_text(c, scratch));
    }
    static int32_t int_var(BuiltinVar v) { return cell_to_int(builtin_cell(v)); }

    Names names;
    Recorded seen;
    MatchResult last_match;
    bool last_on_record = false;
    std::string last_subject;
    int evaluations = 0;

private:
    Cell* record_ = nullptr;
    std::vector<Cell*> cells_;
    std::function<std::string()> replacement_;
};

}  // namespace orvik::test
