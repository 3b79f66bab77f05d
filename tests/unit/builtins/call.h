// Calling a built-in handler the way the executor does: arguments as
// ValueRefs to temporary Cells, the result checked for type and value, and
// every Cell given back so a handler that leaks a pool slot is caught.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "eval/builtin.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik::test {

// One value: an argument to pass or a result to expect.
struct Val {
    enum Kind { Empty, Int, Float, Text, Char, Regex } kind = Empty;
    int32_t i = 0;
    double d = 0;
    std::string s;
    uint8_t type = VT_STRING;  // for Text: 2, 3 or 4
};
inline Val E() { return {}; }
inline Val I(int32_t v) { return {Val::Int, v, 0, {}, VT_INT}; }
inline Val F(double v) { return {Val::Float, 0, v, {}, VT_FLOAT}; }
inline Val S(std::string v, uint8_t type = VT_STRING) { return {Val::Text, 0, 0, std::move(v), type}; }
inline Val C(char v) { return {Val::Char, static_cast<uint8_t>(v), 0, {}, VT_CHAR}; }
// A regular-expression constant with the given source text.
inline Val R(std::string v) { return {Val::Regex, 0, 0, std::move(v), VT_REGEX}; }

inline void set_cell(Cell* c, const Val& v) {
    switch (v.kind) {
        case Val::Empty: cell_set_empty(c); break;
        case Val::Int: cell_set_int(c, v.i); break;
        case Val::Float: cell_set_float(c, v.d); break;
        case Val::Text: cell_set_text(c, v.s, v.type); break;
        case Val::Char: cell_set_char(c, static_cast<uint8_t>(v.i)); break;
        case Val::Regex: cell_set_regex(c, static_cast<uint16_t>(intern_regex(v.s))); break;
    }
}

inline std::string describe(const Cell* c) {
    std::string scratch;
    return "type " + std::to_string(c->type) + " \"" + std::string(cell_to_text(c, scratch)) + "\"";
}

inline void expect_value(const Cell* got, const Val& want) {
    SCOPED_TRACE(describe(got));
    switch (want.kind) {
        case Val::Empty: EXPECT_EQ(got->type, VT_EMPTY); break;
        case Val::Int:
            ASSERT_EQ(got->type, VT_INT);
            EXPECT_EQ(got->v.i, want.i);
            break;
        case Val::Float:
            ASSERT_EQ(got->type, VT_FLOAT);
            if (std::isnan(want.d))
                EXPECT_TRUE(std::isnan(got->v.d));
            else
                EXPECT_DOUBLE_EQ(got->v.d, want.d);
            break;
        case Val::Text:
            ASSERT_EQ(got->type, want.type);
            EXPECT_EQ(got->text(), want.s);
            break;
        case Val::Char:
            ASSERT_EQ(got->type, VT_CHAR);
            EXPECT_EQ(got->v.c, static_cast<uint8_t>(want.i));
            break;
        case Val::Regex: FAIL() << "a handler never returns a regular-expression constant"; break;
    }
}

// The arguments of one call. `refs[i]` may be adjusted (an array used whole)
// before calling.
class Call {
public:
    explicit Call(std::vector<Val> args) {
        for (const Val& v : args) {
            ValueRef* r = temp_new();
            set_cell(r->cell, v);
            refs_.push_back(r);
        }
    }
    ~Call() {
        for (ValueRef* r : refs_) ref_release(r);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    ValueRef* ref(int i) { return refs_[static_cast<std::size_t>(i)]; }

    // Runs the handler; the result must be a fresh temporary.
    Cell* run(BuiltinHandler h) {
        BuiltinArgs a;
        a.refs = refs_.data();
        a.count = static_cast<int>(refs_.size());
        Cell* r = h(a);
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(r->owner, nullptr);
        EXPECT_TRUE(r->in_use);
        return r;
    }

private:
    std::vector<ValueRef*> refs_;
};

// A table row: handler, arguments, expected result.
struct Case {
    const char* name;
    BuiltinHandler fn;
    std::vector<Val> args;
    Val want;
};

inline void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " (case " << (&c - cases.data()) << ")");
        int before = cell_pool_in_use();
        {
            Call call(c.args);
            Cell* r = call.run(c.fn);
            expect_value(r, c.want);
            cell_release(r);
        }
        EXPECT_EQ(cell_pool_in_use(), before) << "a Cell was not given back";
    }
}

#define BI(fn) #fn, fn

}  // namespace orvik::test
