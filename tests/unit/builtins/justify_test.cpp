// The justify built-in over real arrays: words taken along the first level in
// subscript order, the phase alternating between calls, and a scalar taken as
// a single word.
#include <gtest/gtest.h>

#include "builtins/strings.h"
#include "call.h"
#include "values/array.h"

namespace orvik {
namespace {

using namespace test;

class Justify : public ::testing::Test {
protected:
    void SetUp() override {
        init_variables();
        set_justify_phase(0);
        array_ = cell_new_heap();
        array_->owner = str_static("words");
        array_->var_flag = 1;
    }
    void TearDown() override {
        array_clear(array_);
        cell_set_empty(array_);
        delete array_;
    }
    void put(int32_t key, std::string_view text) { cell_set_text(array_element_int(array_, key), text); }
    void put(std::string_view key, std::string_view text) {
        cell_set_text(array_element_text(array_, key), text);
    }
    // justify(words, count, width [, fill]) with the array as its first argument.
    std::string call(std::vector<Val> rest) {
        const int n = static_cast<int>(rest.size());
        Call c(std::move(rest));
        ValueRef* ref = ref_new();
        ref->cell = ref->base = array_;
        std::vector<ValueRef*> refs{ref};
        for (int i = 0; i < n; ++i) refs.push_back(c.ref(i));
        BuiltinArgs a;
        a.refs = refs.data();
        a.count = static_cast<int>(refs.size());
        Cell* r = bi_justify(a);
        EXPECT_EQ(r->type, VT_STRING);
        std::string out(r->text());
        cell_release(r);
        ref_release_bare(ref);
        return out;
    }
    Cell* array_ = nullptr;
};

TEST_F(Justify, AlternatesThePhaseBetweenLines) {
    // Inserted out of order: the walk is in subscript order.
    put(3, "c");
    put(1, "a");
    put(2, "bb");
    EXPECT_EQ(call({I(3), I(9)}), "a  bb   c");
    EXPECT_EQ(justify_phase(), 1);
    EXPECT_EQ(call({I(3), I(9)}), "a   bb  c");
    EXPECT_EQ(justify_phase(), 0);
    // A single word is centred and leaves the phase alone; so does a line
    // where fewer than two words fit.
    EXPECT_EQ(call({I(1), I(5)}), "  a  ");
    EXPECT_EQ(call({I(3), I(3)}), "");
    EXPECT_EQ(justify_phase(), 0);
    EXPECT_EQ(call({I(2), I(6), C('.')}), "a...bb");
    EXPECT_EQ(justify_phase(), 1);
    EXPECT_EQ(call({I(0), I(9)}), "");
    EXPECT_EQ(call({I(3), I(-9)}), "");
}

TEST_F(Justify, IntegerKeysComeBeforeTextKeysAndOnlyTheFirstLevelCounts) {
    put("x", "last");
    put(10, "ten");
    put(2, "two");
    // An element with two subscripts: its first level key is 5.
    Cell* subs[2];
    subs[0] = cell_new();
    subs[1] = cell_new();
    cell_set_int(subs[0], 5);
    cell_set_int(subs[1], 1);
    cell_set_text(array_element(array_, subs, 2), "five");
    cell_release(subs[0]);
    cell_release(subs[1]);
    EXPECT_EQ(call({I(9), I(20)}), "two  five  ten  last");
}

TEST_F(Justify, AScalarIsOneWord) {
    cell_set_text(array_, "solo");
    EXPECT_EQ(call({I(1), I(8)}), "  solo  ");
    EXPECT_EQ(call({I(4), I(8)}), "");
}

}  // namespace
}  // namespace orvik
