// Arrays: key order and key rules, the variable as its first element, prefix
// references, lookup-only, deletion, walks while the array changes, copies,
// combination, rotation, ENVIRON filling, deferred freeing, the identity of
// element Cells while others come and go, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "values/array.h"
#include "values/array_tree.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {
namespace {

using Subs = std::vector<const Cell*>;

// A key of the ordered models below, in the arrays' order: integers first,
// then texts by their bytes.
struct Key {
    bool text;
    int32_t i;
    std::string s;
    bool operator<(const Key& o) const {
        if (text != o.text) return !text;
        return text ? s < o.s : i < o.i;  // std::string compares unsigned bytes
    }
};

class ArrayTest : public ::testing::Test {
public:
    void SetUp() override { init_variables(); }
    void TearDown() override {
        g_array_held_cells = nullptr;
        array_reclaim();
        for (Cell* c : vars_) {
            array_clear(c);
            delete c;
        }
        for (Cell& c : keys_) cell_set_empty(&c);
        cell_set_char(builtin_cell(V_SUBSEP), ',');
    }

    // A named variable Cell, as the variable table makes them.
    Cell* var(const char* name) {
        Cell* c = new Cell();
        c->in_use = 1;
        c->owner = str_static(name);
        c->var_flag = 1;
        vars_.push_back(c);
        return c;
    }
    // Subscript values of each kind.
    const Cell* I(int32_t v) {
        Cell& c = keys_.emplace_back();
        cell_set_int(&c, v);
        return &c;
    }
    const Cell* S(std::string_view s) {
        Cell& c = keys_.emplace_back();
        cell_set_text(&c, s);
        return &c;
    }
    const Cell* Field(std::string_view s) {  // text from input, classified
        Cell& c = keys_.emplace_back();
        cell_set_text(&c, s);
        cell_classify(&c);
        return &c;
    }
    const Cell* D(double d) {
        Cell& c = keys_.emplace_back();
        cell_set_float(&c, d);
        return &c;
    }
    const Cell* Ch(char ch) {
        Cell& c = keys_.emplace_back();
        cell_set_char(&c, static_cast<uint8_t>(ch));
        return &c;
    }

    Cell* at(Cell* base, Subs s, int below = 0) {
        return array_element(base, s.data(), static_cast<int>(s.size()), below);
    }
    Cell* find(Cell* base, Subs s, int below = 0) {
        return array_lookup(base, s.data(), static_cast<int>(s.size()), below);
    }
    Cell* put(Cell* base, Subs s, std::string_view value) {
        Cell* e = at(base, s);
        cell_set_text(e, value);
        return e;
    }
    // The value as the executor reads it (an array variable shows its first
    // element's).
    static std::string text(const Cell* c) {
        if (!c) return "<null>";
        array_sync(const_cast<Cell*>(c));
        std::string scratch;
        return std::string(cell_to_text(c, scratch));
    }
    // The keys of one level as the `for (k in a)` walk yields them: integers
    // bare (they must come as type 6), texts quoted (type 2).
    static std::string keys(Cell* c, int below = 0) {
        std::string out;
        ArrayIter it;
        if (!it.start(c, below)) return out;
        Cell k;
        while (it.next(&k)) {
            if (!out.empty()) out += ' ';
            if (k.type == VT_INT)
                out += std::to_string(k.v.i);
            else if (k.type == VT_STRING)
                out += "'" + std::string(k.text()) + "'";
            else
                out += "?";
        }
        cell_set_empty(&k);
        return out;
    }
    // Every element in order: full subscript text = value.
    static std::string dump(Cell* c) {
        std::string out;
        if (c->depth == 0) return out;
        array_walk(
            c,
            [](Cell* e, void* ctx) {
                std::string& o = *static_cast<std::string*>(ctx);
                if (!o.empty()) o += ' ';
                o += array_subscript_text(e) + "=" + text(e);
            },
            &out);
        return out;
    }
    static void check(const Cell* c) {
        std::string why;
        EXPECT_TRUE(array_check(c, &why)) << why;
    }

    std::vector<Cell*> vars_;
    std::deque<Cell> keys_;
};

TEST_F(ArrayTest, KeysAreVisitedIntegersFirstThenTextsInByteOrder) {
    struct Row {
        std::vector<std::string> in;  // '#' prefix: an integer key
        std::string order;
    };
    const Row rows[] = {
        {{"#10", "#2", "b", "a"}, "2 10 'a' 'b'"},
        {{"#1", "#65537", "#-5", "#0", "#-2147483648", "#2147483647"},
         "-2147483648 -5 0 1 65537 2147483647"},
        {{"ab", "a", "", "b", "#3"}, "3 '' 'a' 'ab' 'b'"},
        {{"\xff", "z", "Z", "a\x80"}, "'Z' 'a\x80' 'z' '\xff'"},  // unsigned bytes
        {{std::string("a\0b", 3), "a", "a\x01"}, std::string("'a' '") + std::string("a\0b", 3) + "' 'a\x01'"},
        // Around the length of a key kept in its node.
        {{"abcdefghi", "abcdefgh", "abcdefg", "abcdefgi", std::string("abcdefgh\0", 9), "abcdefgg\xff\xff"},
         "'abcdefg' 'abcdefgg\xff\xff' 'abcdefgh' '" + std::string("abcdefgh\0", 9) + "' 'abcdefghi' 'abcdefgi'"},
    };
    for (const Row& r : rows) {
        Cell* a = var("a");
        for (const std::string& k : r.in) at(a, {k[0] == '#' ? I(std::stoi(k.substr(1))) : S(k)});
        EXPECT_EQ(keys(a), r.order);
        EXPECT_EQ(array_count(a), r.in.size());
        check(a);
    }
}

TEST_F(ArrayTest, SubscriptKeyRules) {
    // Each row: two subscripts and whether they select the same element.
    struct Row {
        const char* what;
        const Cell* x;
        const Cell* y;
        bool same;
    };
    const Row rows[] = {
        {"string 10 vs integer 10", S("10"), I(10), false},
        {"field 10 vs integer 10", Field("10"), I(10), true},
        {"field 010 is octal 8", Field("010"), I(8), true},
        {"field 0x1F is 31", Field("0x1F"), I(31), true},
        {"field 2.5 is truncated", Field("2.5"), I(2), true},
        {"float 2.9 is truncated", D(2.9), I(2), true},
        {"float -2.9 toward zero", D(-2.9), I(-2), true},
        {"character A is 65", Ch('A'), I(65), true},
        {"character A vs string A", Ch('A'), S("A"), false},
        {"empty value is 0", &keys_.emplace_back(), I(0), true},
        {"empty string vs 0", S(""), I(0), false},
        {"1 and 65537 differ", I(1), I(65537), false},
        {"string 1 vs field 1", S("1"), Field("1"), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Cell* a = var("a");
        Cell* ex = at(a, {r.x});
        cell_set_int(ex, 1);
        Cell* ey = find(a, {r.y});
        EXPECT_EQ(ey == ex, r.same);
        EXPECT_EQ(array_count(a), 1u);
    }
    // A regular-expression constant subscript is the text of its source.
    Cell re;
    cell_set_regex(&re, kRegexUnixRs);  // source: a line feed
    Cell* a = var("a");
    const Cell* rp = &re;
    Cell* e = array_element(a, &rp, 1);
    EXPECT_EQ(find(a, {S("\n")}), e);
    EXPECT_EQ(keys(a), "'\n'");
}

TEST_F(ArrayTest, TheVariableReadsAndWritesItsFirstElement) {
    Cell* a = var("a");
    Cell* five = put(a, {I(5)}, "five");
    EXPECT_NE(five, a);  // an element's Cell is never the variable's
    EXPECT_EQ(text(a), "five");
    EXPECT_EQ(a->depth, 1);
    Cell* seven = put(a, {I(7)}, "seven");
    EXPECT_NE(seven, five);
    EXPECT_EQ(text(a), "five");
    // A new first element: the variable reads it (empty); the former first
    // element keeps its Cell and its value.
    Cell* three = at(a, {I(3)});
    EXPECT_NE(three, five);
    EXPECT_NE(three, a);
    EXPECT_EQ(text(a), "");
    EXPECT_EQ(find(a, {I(5)}), five);
    EXPECT_EQ(text(five), "five");
    EXPECT_EQ(find(a, {I(7)}), seven);
    // A store into the first element is read through the variable, and one
    // into the variable goes to the first element.
    cell_set_text(three, "three");
    EXPECT_EQ(text(a), "three");
    cell_set_text(a, "III");
    EXPECT_EQ(text(find(a, {I(3)})), "III");
    EXPECT_EQ(text(five), "five");
    cell_set_int(a, 3);
    array_sync(a);
    EXPECT_EQ(three->type, VT_INT);
    EXPECT_EQ(three->v.i, 3);
    // A deeper first element changes the variable's depth.
    Cell* deep = at(a, {I(1), S("x")});
    EXPECT_NE(deep, a);
    EXPECT_EQ(a->depth, 2);
    EXPECT_EQ(text(a), "");
    EXPECT_EQ(dump(a), "1,x= 3=3 5=five 7=seven");
    check(a);
}

TEST_F(ArrayTest, AScalarThatBecomesSubscriptedKeepsItsValue) {
    Cell* x = var("x");
    cell_set_int(x, 5);
    Cell* e = at(x, {I(1)});
    EXPECT_NE(e, x);
    EXPECT_EQ(text(e), "5");
    EXPECT_EQ(text(x), "5");
    EXPECT_EQ(x->depth, 1);
    EXPECT_EQ(keys(x), "1");
    // Several subscripts at once: the scalar becomes a two-level element.
    Cell* y = var("y");
    cell_set_text(y, "v");
    Cell* p2 = at(y, {S("p"), I(2)});
    EXPECT_EQ(y->depth, 2);
    EXPECT_EQ(find(y, {S("p")}), p2);
    EXPECT_EQ(text(p2), "v");
    check(x);
    check(y);
}

TEST_F(ArrayTest, PrefixReferencesAndLeafExtension) {
    Cell* a = var("a");
    put(a, {I(1), I(5)}, "fifteen");
    Cell* e13 = put(a, {I(1), I(3)}, "thirteen");
    put(a, {I(2)}, "two");
    // A reference to a prefix denotes the first element below it.
    EXPECT_EQ(find(a, {I(1)}), e13);
    EXPECT_EQ(text(at(a, {I(1)})), "thirteen");
    EXPECT_EQ(keys(e13, 1), "3 5");  // the level below [1]
    EXPECT_EQ(keys(a), "1 2");
    EXPECT_EQ(array_level_count(e13, 1), 2u);
    EXPECT_TRUE(array_in(e13, 1, I(5)));
    EXPECT_FALSE(array_in(e13, 1, I(4)));
    // A path that ends at an element above the reference is absent...
    EXPECT_EQ(find(a, {I(2), I(9)}), nullptr);
    // ...until referenced: then that element grows and keeps its value.
    Cell* two = find(a, {I(2)});
    Cell* ext = at(a, {I(2), I(9)});
    EXPECT_EQ(ext, two);
    EXPECT_EQ(text(ext), "two");
    EXPECT_EQ(ext->depth, 2);
    EXPECT_EQ(find(a, {I(2)}), ext);
    // Extension below a level start: [2][9] grows to [2][9][4].
    EXPECT_EQ(at(ext, {I(4)}, 2), ext);
    EXPECT_EQ(ext->depth, 3);
    // Creation below a prefix through `below`.
    Cell* e17 = at(e13, {I(7)}, 1);
    EXPECT_EQ(find(a, {I(1), I(7)}), e17);
    EXPECT_EQ(dump(a), "1,3=thirteen 1,5=fifteen 1,7= 2,9,4=two");
    EXPECT_EQ(array_count(a), 4u);
    check(a);
}

TEST_F(ArrayTest, LookupOnlyNeverCreates) {
    Cell* s = var("s");
    cell_set_int(s, 3);
    bool found = true;
    EXPECT_EQ(array_lookup(s, Subs{I(1)}.data(), 1, 0, &found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(s->depth, 0);
    EXPECT_EQ(s->array, nullptr);
    EXPECT_EQ(text(s), "3");

    Cell* a = var("a");
    Cell* k1 = put(a, {I(1), S("k")}, "v");
    for (Subs q : {Subs{I(2)}, Subs{I(1), S("j")}, Subs{I(1), S("k"), I(0)}, Subs{S("1")}}) {
        EXPECT_EQ(array_lookup(a, q.data(), static_cast<int>(q.size()), 0, &found), nullptr);
        EXPECT_FALSE(found);
    }
    EXPECT_EQ(array_count(a), 1u);
    EXPECT_EQ(array_lookup(a, Subs{I(1), S("k")}.data(), 2, 0, &found), k1);
    EXPECT_TRUE(found);
    EXPECT_FALSE(array_in(a, 0, I(2)));
    EXPECT_EQ(array_count(a), 1u);
    check(a);
}

TEST_F(ArrayTest, DeleteKeepsTheVariablesIdentity) {
    Cell* a = var("a");
    for (int k : {1, 2, 3}) put(a, {I(k)}, "v" + std::to_string(k));
    Cell* three = find(a, {I(3)});
    // An element that is not first: it goes; the variable's value stays.
    EXPECT_FALSE(array_delete(find(a, {I(2)}), 1));
    EXPECT_EQ(dump(a), "1=v1 3=v3");
    // The first element: the variable stands for the next one, which keeps
    // its Cell, and the walk starts at the former second key.
    EXPECT_TRUE(array_delete(a, 1));
    EXPECT_EQ(keys(a), "3");
    EXPECT_EQ(text(a), "v3");
    EXPECT_EQ(find(a, {I(3)}), three);
    EXPECT_EQ(text(three), "v3");
    // The last element of a one-level array: an empty scalar.
    EXPECT_TRUE(array_delete(a, 1));
    EXPECT_EQ(a->depth, 0);
    EXPECT_EQ(a->array, nullptr);
    EXPECT_EQ(a->type, VT_EMPTY);
    EXPECT_EQ(keys(a), "");
    // The same Cell becomes an array again.
    cell_set_text(at(a, {S("z")}), "zed");
    EXPECT_EQ(a->depth, 1);
    EXPECT_EQ(keys(a), "'z'");
    EXPECT_EQ(text(a), "zed");
    check(a);
}

// Whatever is created or deleted around them, the elements that remain keep
// their Cells and values, so a reference held meanwhile still denotes its
// element; the variable reads the first element's value.
TEST_F(ArrayTest, ElementCellsKeepTheirIdentity) {
    struct Row {
        const char* what;
        void (*change)(ArrayTest& t, Cell* a);
        std::string after;  // every element, in order
        std::string shown;  // the variable read as a scalar
    };
    const Row rows[] = {
        {"a key that sorts first", [](ArrayTest& t, Cell* a) { t.put(a, {t.I(1)}, "one"); },
         "1=one 5=five 7=seven x=ex", "one"},
        {"a first key two levels deep", [](ArrayTest& t, Cell* a) { t.put(a, {t.I(1), t.S("y")}, "deep"); },
         "1,y=deep 5=five 7=seven x=ex", "deep"},
        {"the first element extended", [](ArrayTest& t, Cell* a) { t.at(a, {t.I(5), t.I(0)}); },
         "5,0=five 7=seven x=ex", "five"},
        {"a key in between", [](ArrayTest& t, Cell* a) { t.put(a, {t.I(6)}, "six"); },
         "5=five 6=six 7=seven x=ex", "five"},
        {"the first element deleted", [](ArrayTest& t, Cell* a) { array_delete(t.find(a, {t.I(5)}), 1); },
         "7=seven x=ex", "seven"},
        {"a later element deleted", [](ArrayTest& t, Cell* a) { array_delete(t.find(a, {t.I(7)}), 1); },
         "5=five x=ex", "five"},
        {"a new first key deleted again",
         [](ArrayTest& t, Cell* a) {
             t.put(a, {t.I(1), t.I(2)}, "gone");
             array_delete(t.find(a, {t.I(1)}), 1);
         },
         "5=five 7=seven x=ex", "five"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Cell* a = var("a");
        struct Held {
            const Cell* key;
            Cell* cell;
            const char* value;
        } held[] = {{I(5), put(a, {I(5)}, "five"), "five"},
                    {I(7), put(a, {I(7)}, "seven"), "seven"},
                    {S("x"), put(a, {S("x")}, "ex"), "ex"}};
        r.change(*this, a);
        EXPECT_EQ(dump(a), r.after);
        EXPECT_EQ(text(a), r.shown);
        for (const Held& h : held) {
            Cell* now = find(a, {h.key});
            if (!now) continue;  // deleted
            EXPECT_EQ(now, h.cell) << text(h.key);
            EXPECT_EQ(text(h.cell), h.value);
        }
        array_walk(a, [](Cell* e, void* var) { EXPECT_NE(e, var); }, a);
        check(a);
    }
}

TEST_F(ArrayTest, DeleteGroupsAndDeepElements) {
    struct Row {
        const char* what;
        std::vector<Subs> build;  // element paths, valued by their subscript text
        Subs del;                 // the reference deleted
        std::string after;
    };
    auto i = [&](int v) { return I(v); };
    const Row rows[] = {
        {"a prefix removes its group", {{i(1), i(3)}, {i(1), i(5)}, {i(2)}}, {i(1)}, "2=2"},
        {"a middle group", {{i(1)}, {i(2), i(1)}, {i(2), i(2)}, {i(3)}}, {i(2)}, "1=1 3=3"},
        {"first of a second level", {{i(1), i(3)}, {i(1), i(5)}, {i(2)}}, {i(1), i(3)}, "1,5=1,5 2=2"},
        {"last of a second level", {{i(1), i(3)}, {i(1), i(5)}, {i(2)}}, {i(1), i(5)}, "1,3=1,3 2=2"},
        // The only key of a level keeps its subscripts and becomes empty.
        {"only key of a second level", {{i(1), i(5)}, {i(2)}}, {i(1), i(5)}, "1,5= 2=2"},
        {"only top key of a deep array", {{i(1), i(1)}, {i(1), i(2)}}, {i(1)}, "1,1="},
        {"three levels, middle", {{i(1), i(2), i(3)}, {i(1), i(2), i(4)}, {i(1), i(6)}}, {i(1), i(2)},
         "1,6=1,6"},
        {"three levels, first taken over by a deeper follower", {{i(1), i(2)}, {i(1), i(3), i(9)}},
         {i(1), i(2)}, "1,3,9=1,3,9"},
        {"only key of level two with a group below", {{i(1), i(2), i(3)}, {i(1), i(2), i(4)}, {i(5)}},
         {i(1), i(2)}, "1,2,3= 5=5"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Cell* a = var("a");
        for (const Subs& p : r.build) {
            Cell* e = at(a, p);
            cell_set_text(e, array_subscript_text(e));
        }
        Cell* e = find(a, r.del);
        ASSERT_NE(e, nullptr);
        array_delete(e, static_cast<int>(r.del.size()));
        EXPECT_EQ(dump(a), r.after);
        check(a);
    }
}

TEST_F(ArrayTest, WalkWhileTheArrayChanges) {
    // Each row: keys 10, 20, ..., 60, an action run by the body at the step
    // that yields `when`, and what the walk yields in all. The key after the
    // current one is taken before the body runs.
    struct Row {
        const char* what;
        int when;
        void (*act)(ArrayTest* t, Cell* a);
        std::string seen;
    };
    const Row rows[] = {
        {"nothing changes", 0, nullptr, "10 20 30 40 50 60"},
        {"the next key deleted", 20, [](ArrayTest* t, Cell* a) { array_delete(t->find(a, {t->I(30)}), 1); },
         "10 20 40 50 60"},
        {"the current key deleted", 20, [](ArrayTest* t, Cell* a) { array_delete(t->find(a, {t->I(20)}), 1); },
         "10 20 30 40 50 60"},
        {"a later key deleted", 20, [](ArrayTest* t, Cell* a) { array_delete(t->find(a, {t->I(50)}), 1); },
         "10 20 30 40 60"},
        {"the first key (the variable) deleted", 30, [](ArrayTest*, Cell* a) { array_delete(a, 1); },
         "10 20 30 40 50 60"},
        {"keys added behind the next one", 20,
         [](ArrayTest* t, Cell* a) {
             t->at(a, {t->I(35)});
             t->at(a, {t->S("x")});
         },
         "10 20 30 35 40 50 60 'x'"},
        {"a key added between current and next", 20, [](ArrayTest* t, Cell* a) { t->at(a, {t->I(25)}); },
         "10 20 30 40 50 60"},
        {"a key added before the current", 40, [](ArrayTest* t, Cell* a) { t->at(a, {t->I(5)}); },
         "10 20 30 40 50 60"},
        {"the array cleared", 30, [](ArrayTest*, Cell* a) { array_clear(a); }, "10 20 30"},
        {"the array reset", 30, [](ArrayTest*, Cell* a) { cell_reset(a); }, "10 20 30"},
        {"the array cleared and refilled", 30,
         [](ArrayTest* t, Cell* a) {
             array_clear(a);
             for (int k = 1; k <= 6; ++k) t->at(a, {t->I(k * 10)});
         },
         "10 20 30"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Cell* a = var("a");
        for (int k = 1; k <= 6; ++k) at(a, {I(k * 10)});
        std::string seen;
        Cell k;
        ArrayIter it;
        ASSERT_TRUE(it.start(a, 0));
        while (it.next(&k)) {
            if (!seen.empty()) seen += ' ';
            seen += k.type == VT_INT ? std::to_string(k.v.i) : "'" + std::string(k.text()) + "'";
            if (r.act && k.type == VT_INT && k.v.i == r.when) r.act(this, a);
        }
        cell_set_empty(&k);
        EXPECT_EQ(seen, r.seen);
        check(a);
    }
}

TEST_F(ArrayTest, WalkOfALevelThatGoesAway) {
    Cell* a = var("a");
    for (int k = 1; k <= 4; ++k) at(a, {I(7), I(k)});
    at(a, {I(8)});
    ArrayIter it;
    ASSERT_TRUE(it.start(a, 1));  // the level under [7]
    Cell k;
    std::string seen;
    while (it.next(&k)) {
        seen += std::to_string(k.v.i);
        if (k.v.i == 2) array_delete(find(a, {I(7)}), 1);  // the group [7] goes
    }
    EXPECT_EQ(seen, "12");
    EXPECT_EQ(dump(a), "8=");
    // Walks over nothing.
    Cell* s = var("s");
    EXPECT_FALSE(it.start(s, 0));
    EXPECT_FALSE(it.start(a, 1));  // [8] has no level below it
    check(a);
}

TEST_F(ArrayTest, DeepCopyIsIndependent) {
    Cell* a = var("a");
    put(a, {I(1), S("x")}, "ax");
    put(a, {I(1), S("y")}, "ay");
    put(a, {I(2)}, "b");
    for (int k = 0; k < 100; ++k) put(a, {S("k" + std::to_string(k))}, std::to_string(k));
    Cell* b = var("b");
    cell_set_int(b, 9);
    EXPECT_EQ(array_copy(b, a, b->owner), b);
    EXPECT_EQ(dump(b), dump(a));
    EXPECT_EQ(b->depth, a->depth);
    EXPECT_EQ(array_count(b), array_count(a));
    check(b);
    // Changing either side leaves the other alone.
    cell_set_text(find(b, {I(1), S("y")}), "changed");
    cell_set_text(a, "first");
    at(a, {I(0)});
    array_delete(find(b, {S("k50")}), 1);
    EXPECT_EQ(text(find(a, {I(1), S("y")})), "ay");
    EXPECT_EQ(text(find(b, {I(1), S("x")})), "ax");
    EXPECT_EQ(text(find(a, {S("k50")})), "50");
    EXPECT_EQ(find(b, {I(0)}), nullptr);
    // Elements of the copy belong to b.
    EXPECT_EQ(find(b, {I(2)})->owner, b->owner);
    // A copy into a new temporary, and a copy onto itself.
    Cell* t = array_copy(nullptr, b, nullptr);
    EXPECT_EQ(dump(t), dump(b));
    EXPECT_EQ(t->owner, nullptr);
    check(t);
    cell_release(t);  // frees its elements through the reset hook
    std::string before = dump(a);
    array_copy(a, a, a->owner);
    EXPECT_EQ(dump(a), before);
    check(a);
    check(b);
}

TEST_F(ArrayTest, MoveAndOwnerNames) {
    Cell* t = cell_new();  // a temporary array, as an expression yields one
    put(t, {I(1)}, "one");
    put(t, {I(2), I(2)}, "two");
    Cell* d = var("d");
    put(d, {I(9)}, "old");
    array_move(d, t);
    EXPECT_EQ(dump(d), "1=one 2,2=two");
    EXPECT_EQ(t->depth, 0);
    EXPECT_EQ(t->array, nullptr);
    EXPECT_EQ(find(d, {I(2), I(2)})->owner, d->owner);
    check(d);
    cell_release(t);
    const StrRep* other = str_static("other");
    array_set_owner(d, other);
    EXPECT_EQ(d->owner, other);
    EXPECT_EQ(find(d, {I(2)})->owner, other);
    d->owner = str_static("d");
}

TEST_F(ArrayTest, WalkAndCombine) {
    Cell* a = var("a");
    Cell* b = var("b");
    for (int k = 1; k <= 3; ++k) cell_set_int(at(a, {I(k)}), k);
    cell_set_int(at(a, {I(4), I(1)}), 40);
    cell_set_int(at(a, {I(6), I(1)}), 7);  // deeper than its counterpart: unchanged
    cell_set_int(at(b, {I(6)}), 3);
    cell_set_int(at(b, {I(2)}), 10);
    cell_set_int(at(b, {I(3), I(7)}), 100);  // a prefix stands for its first element
    cell_set_int(at(b, {I(4), I(1)}), 2);
    cell_set_int(at(b, {I(5)}), 1000);  // only on the right: ignored
    auto mul = [](Cell* t, Cell* s, void*) { cell_set_int(t, t->v.i * s->v.i); };
    array_combine(a, b, mul, nullptr);
    EXPECT_EQ(dump(a), "1=1 2=20 3=300 4,1=80 6,1=7");
    std::vector<Cell*> seen;
    array_walk(
        a, [](Cell* e, void* ctx) { static_cast<std::vector<Cell*>*>(ctx)->push_back(e); }, &seen);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], find(a, {I(1)}));  // the first element's own Cell, not the variable
    EXPECT_NE(seen[0], a);
    int calls = 0;
    Cell* s = var("s");
    array_walk(s, [](Cell*, void* ctx) { ++*static_cast<int*>(ctx); }, &calls);
    EXPECT_EQ(calls, 1);
}

TEST_F(ArrayTest, Rotate) {
    struct Row {
        int32_t count;
        std::string after;
    };
    const Row rows[] = {{1, "1=y 2=z 3=x"},  {-1, "1=z 2=x 3=y"}, {4, "1=y 2=z 3=x"},
                        {3, "1=x 2=y 3=z"},  {0, "1=x 2=y 3=z"},  {-5, "1=y 2=z 3=x"},
                        {INT32_MIN, "1=y 2=z 3=x"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        Cell* a = var("a");
        put(a, {I(1)}, "x");
        put(a, {I(2)}, "y");
        put(a, {I(3)}, "z");
        EXPECT_EQ(array_rotate(a, 0, r.count), a);
        EXPECT_EQ(dump(a), r.after);
    }
    // One element, and a scalar: nothing changes.
    Cell* one = var("one");
    put(one, {I(1)}, "only");
    EXPECT_EQ(array_rotate(one, 0, 1), one);
    EXPECT_EQ(dump(one), "1=only");
    Cell* s = var("s");
    cell_set_int(s, 4);
    EXPECT_EQ(array_rotate(s, 0, 1), s);
    EXPECT_EQ(text(s), "4");
    // The built-in on an element reached with two subscripts rotates the list
    // of that level only; the representatives of prefixes take part.
    Cell* m = var("m");
    put(m, {I(1), I(1)}, "a");
    put(m, {I(1), I(2)}, "b");
    put(m, {I(1), I(3), I(0)}, "c");
    put(m, {I(1), I(3), I(1)}, "d");
    put(m, {I(2)}, "e");
    ValueRef ref;
    ref.cell = find(m, {I(1), I(2)});
    ref.subscripts = 2;
    ValueRef* refs[] = {&ref};
    BuiltinArgs args;
    args.refs = refs;
    args.count = 1;
    Cell* m11 = find(m, {I(1), I(1)});
    EXPECT_EQ(bi_rotate(args), m11);  // the first element of that list
    EXPECT_EQ(dump(m), "1,1=b 1,2=c 1,3,0=a 1,3,1=d 2=e");
    EXPECT_EQ(text(m), "b");  // the variable reads the first element's new value
    check(m);
}

TEST_F(ArrayTest, SubscriptTextUsesSubsep) {
    Cell* a = var("a");
    Cell* e = at(a, {I(1), S("two"), I(-3)});
    EXPECT_EQ(array_subscript_text(e), "1,two,-3");
    cell_set_text(builtin_cell(V_SUBSEP), "::");
    EXPECT_EQ(array_subscript_text(e), "1::two::-3");
    cell_set_char(builtin_cell(V_SUBSEP), ',');
    Cell* s = var("s");
    EXPECT_EQ(array_subscript_text(s), "");
}

TEST_F(ArrayTest, NextKeyForTheArgumentWalk) {
    Cell* argv = var("ARGV");
    at(argv, {I(0)});
    at(argv, {I(1)});
    at(argv, {S("x")});
    Cell next;
    bool more = false;
    EXPECT_TRUE(array_next_key(argv, 0, I(1), &next, &more));
    EXPECT_TRUE(more);
    EXPECT_EQ(next.type, VT_STRING);
    EXPECT_EQ(text(&next), "x");
    EXPECT_TRUE(array_next_key(argv, 0, S("x"), &next, &more));
    EXPECT_FALSE(more);
    EXPECT_FALSE(array_next_key(argv, 0, I(2), &next, &more));
    EXPECT_FALSE(array_next_key(argv, 0, S("1"), &next, &more));
    cell_set_empty(&next);
}

TEST_F(ArrayTest, StoreStringsFillsEnviron) {
    std::vector<std::string> env = {"HOME=/root", "A=1", "ORVIK = x;y"};
    array_store_environ(env);
    Cell* e = builtin_cell(V_ENVIRON);
    EXPECT_EQ(keys(e), "0 1 2");
    EXPECT_EQ(dump(e), "0=HOME=/root 1=A=1 2=ORVIK = x;y");
    EXPECT_EQ(e->type, VT_STRING);
    EXPECT_EQ(find(e, {I(2)})->type, VT_STRING);
    EXPECT_EQ(find(e, {I(1)})->owner, e->owner);
    check(e);
    // Storing again replaces; storing nothing leaves an empty scalar.
    array_store_strings(e, {"only"});
    EXPECT_EQ(dump(e), "0=only");
    array_store_strings(e, {});
    EXPECT_EQ(e->depth, 0);
    EXPECT_EQ(e->array, nullptr);
    check(e);
    // From 1 and classified, as split stores its fields.
    Cell* s = var("s");
    std::string_view parts[] = {"12", "x", "2.5", "0x1F"};
    array_store_texts(s, parts, 4, 1, true);
    EXPECT_EQ(dump(s), "1=12 2=x 3=2.5 4=0x1F");
    EXPECT_EQ(s->type, VT_INT_STRING);
    EXPECT_EQ(find(s, {I(2)})->type, VT_STRING);
    EXPECT_EQ(find(s, {I(3)})->type, VT_FLOAT_STRING);
    EXPECT_EQ(find(s, {I(4)})->type, VT_INT_STRING);
    check(s);
}

// Storing a list over an array that already has elements: whatever it held
// (the same keys, fewer or more of them, text keys, a second level, a hash
// index) goes, and exactly the new elements are there, classified.
TEST_F(ArrayTest, StoreTextsOverAFilledArrayReplacesEverything) {
    struct Row {
        const char* what;
        std::vector<std::string> before;  // '#' prefix: an integer key; '/' two levels
        std::vector<std::string> items;
        std::string after;
    };
    auto many = [](int n, const char* stem) {
        std::vector<std::string> v;
        for (int i = 1; i <= n; ++i) v.push_back(stem + std::to_string(i));
        return v;
    };
    std::vector<std::string> hashed;  // keys 1..40, past the index threshold
    for (int i = 1; i <= 40; ++i) hashed.push_back("#" + std::to_string(i));
    std::string forty, fifty;
    for (int i = 1; i <= 40; ++i) forty += (i > 1 ? " " : "") + std::to_string(i) + "=v" + std::to_string(i);
    for (int i = 1; i <= 50; ++i) fifty += (i > 1 ? " " : "") + std::to_string(i) + "=w" + std::to_string(i);
    const Row rows[] = {
        {"same keys", {"#1", "#2", "#3"}, {"x", "12", "y"}, "1=x 2=12 3=y"},
        {"fewer", {"#1", "#2", "#3", "#4"}, {"x", "y"}, "1=x 2=y"},
        {"more", {"#1", "#2"}, {"x", "y", "z", "w"}, "1=x 2=y 3=z 4=w"},
        {"other integers", {"#0", "#5", "#9"}, {"x", "y"}, "1=x 2=y"},
        {"text keys", {"a", "b", "#1"}, {"x", "y", "z"}, "1=x 2=y 3=z"},
        {"two levels", {"#1/#1", "#2"}, {"x", "y"}, "1=x 2=y"},
        {"hashed, same keys", hashed, many(40, "v"), forty},
        {"hashed, more", hashed, many(50, "w"), fifty},
        {"hashed, fewer", hashed, {"x"}, "1=x"},
        {"one to one", {"#7"}, {"x"}, "1=x"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Cell* a = var("a");
        for (const std::string& k : r.before) {
            Subs subs;
            std::size_t from = 0;
            for (;;) {
                std::size_t slash = k.find('/', from);
                std::string part = k.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
                subs.push_back(part[0] == '#' ? I(std::stoi(part.substr(1))) : S(part));
                if (slash == std::string::npos) break;
                from = slash + 1;
            }
            put(a, subs, "old");
        }
        // A copy of an old value shares its text; it must not change.
        Cell copy;
        if (const Cell* old = find(a, {r.before[0][0] == '#' ? I(std::stoi(r.before[0].substr(1))) : S(r.before[0])}))
            cell_copy_value(&copy, old);
        std::vector<std::string_view> views(r.items.begin(), r.items.end());
        array_store_texts(a, views.data(), views.size(), 1, true);
        EXPECT_EQ(dump(a), r.after);
        if (copy.type != VT_EMPTY) {
            EXPECT_EQ(text(&copy), "old");
        }
        cell_set_empty(&copy);
        EXPECT_EQ(array_count(a), r.items.size());
        EXPECT_EQ(a->depth, 1);
        check(a);
        // Classified as split stores them: "12" is a number's text.
        for (std::size_t i = 0; i < r.items.size(); ++i) {
            const Cell* e = find(a, {I(static_cast<int32_t>(i + 1))});
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->type, r.items[i] == "12" ? VT_INT_STRING : VT_STRING);
            EXPECT_EQ(e->owner, a->owner);
        }
        // Looking up a key that went finds nothing.
        EXPECT_EQ(find(a, {I(static_cast<int32_t>(r.items.size() + 1))}), nullptr);
        EXPECT_EQ(find(a, {S("a")}), nullptr);
    }
}

// After a store (first and refill) integer subscripts find the stored
// elements by their offset; once the shape changes they must find what the
// array now holds, not what the store left.
TEST_F(ArrayTest, StoredElementsFoundByIntegerAfterShapeChanges) {
    enum Change { kNone, kDeleteAndMake, kKeyBeforeFirst, kDeeperPath, kClear };
    struct Case {
        const char* name;
        Change change;
        const char* after;
    };
    const Case cases[] = {
        {"no change", kNone, "1=x 2=y 3=z"},
        {"an element deleted and made again", kDeleteAndMake, "1=x 2= 3=z"},
        {"a key before the first added", kKeyBeforeFirst, "0=w 1=x 2=y 3=z"},
        {"an element grown to a deeper path", kDeeperPath, "1=x 2,5=y 3=z"},
        {"the array cleared", kClear, ""},
    };
    for (int refill = 0; refill < 2; ++refill) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (refill ? " (refilled)" : " (first store)"));
            Cell* a = var("a");
            std::string_view before[] = {"p", "q", "s"};
            if (refill) array_store_texts(a, before, 3, 1, false);
            std::string_view items[] = {"x", "y", "z"};
            array_store_texts(a, items, 3, 1, false);
            for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(at(a, {I(k)}), find(a, {I(k)}));
            Cell* two = find(a, {I(2)});
            switch (c.change) {
                case kNone: break;
                case kDeleteAndMake:
                    array_delete(two, 1);
                    at(a, {I(2)});
                    break;
                case kKeyBeforeFirst: put(a, {I(0)}, "w"); break;
                case kDeeperPath: at(a, {I(2), I(5)}); break;
                case kClear: array_clear(a); break;
            }
            EXPECT_EQ(dump(a), c.after);
            for (int32_t k = 0; k <= 3; ++k) {
                if (Cell* e = find(a, {I(k)})) {
                    EXPECT_EQ(at(a, {I(k)}), e) << k;
                }
            }
            check(a);
        }
    }
}

// Storing over an array ends the walks over it, as clearing it does, and an
// element the executor holds leaves the array with its value instead of
// taking a new one.
TEST_F(ArrayTest, StoreTextsEndsWalksAndDetachesHeldElements) {
    Cell* a = var("a");
    put(a, {I(1)}, "p");
    put(a, {I(2)}, "q");
    ArrayIter it;
    ASSERT_TRUE(it.start(a, 0));
    Cell k;
    ASSERT_TRUE(it.next(&k));
    std::string_view same[] = {"x", "y"};
    array_store_texts(a, same, 2, 1, false);
    EXPECT_FALSE(it.next(&k));
    cell_set_empty(&k);

    static const Cell* held;
    g_array_held_cells = [](CellVisitor visit, void* ctx) {
        if (held) visit(held, ctx);
    };
    Cell* two = find(a, {I(2)});
    held = two;
    std::string_view again[] = {"r", "s", "t"};
    array_store_texts(a, again, 3, 1, false);
    EXPECT_EQ(dump(a), "1=r 2=s 3=t");
    EXPECT_EQ(text(two), "y");
    EXPECT_NE(find(a, {I(2)}), two);
    EXPECT_EQ(find(two, {I(1)}), nullptr);  // detached: in no array
    check(a);
    held = nullptr;
    g_array_held_cells = nullptr;
    array_reclaim();
    EXPECT_EQ(array_retired_count(), 0u);
}

// The hash index without its tags (as when an address needs more than 48
// bits) still finds, adds, replaces and removes keys, through growth.
TEST_F(ArrayTest, UntaggedIndexKeepsWorking) {
    Cell* a = var("a");
    for (int i = 0; i < 40; ++i) put(a, {S("k" + std::to_string(i))}, std::to_string(i));
    ArrayRoot* r = static_cast<ArrayRoot*>(a->array);
    ASSERT_NE(r, nullptr);
    level_untag_index(&r->top);
    check(a);
    for (int i = 40; i < 300; ++i) put(a, {S("k" + std::to_string(i))}, std::to_string(i));
    for (int i = 0; i < 300; i += 3) array_delete(find(a, {S("k" + std::to_string(i))}), 1);
    check(a);
    for (int i = 0; i < 300; ++i) {
        const Cell* e = find(a, {S("k" + std::to_string(i))});
        if (i % 3 == 0) {
            EXPECT_EQ(e, nullptr) << i;
        } else {
            ASSERT_NE(e, nullptr) << i;
            EXPECT_EQ(text(e), std::to_string(i));
        }
    }
    EXPECT_EQ(array_count(a), 200u);
}

// A long text key keeps the subscript's own text when nothing else holds it,
// and takes a copy when it is shared (a field's reusable buffer, for one), so
// that no key pins a larger allocation than its text needs. A short key is
// copied into its node and holds no text at all.
// Text keys of every length from empty to past the largest element tail,
// held in the node, in its tail or in a text of their own: found, walked in
// byte order, named in subscript texts, copied, extended to a second level
// (the first level then holds them in a node without a tail) and deleted.
TEST_F(ArrayTest, TextKeysOfEveryLengthKeepTheirBytes) {
    Cell* a = var("a");
    std::vector<std::string> keys_made;
    for (int len = 0; len <= 40; ++len) {
        std::string k;
        for (int j = 0; j < len; ++j) k += static_cast<char>("abz\x80\xff"[(len * 7 + j) % 5]);
        keys_made.push_back(k);
    }
    // Added longest first, so the first goes through the array's creation.
    for (auto it = keys_made.rbegin(); it != keys_made.rend(); ++it) put(a, {S(*it)}, "v" + std::to_string(it->size()));
    std::vector<std::string> sorted = keys_made;
    std::sort(sorted.begin(), sorted.end());
    std::string want;
    for (const std::string& k : sorted) want += (want.empty() ? "'" : " '") + k + "'";
    EXPECT_EQ(keys(a), want);
    check(a);
    Cell* c = var("c");
    EXPECT_EQ(array_copy(c, a, c->owner), c);
    EXPECT_EQ(keys(c), want);
    check(c);
    for (const std::string& k : keys_made) {
        SCOPED_TRACE(k.size());
        EXPECT_EQ(text(find(a, {S(k)})), "v" + std::to_string(k.size()));
        EXPECT_EQ(text(find(c, {S(k)})), "v" + std::to_string(k.size()));
        EXPECT_EQ(array_subscript_text(find(a, {S(k)})), k);
        // A second level under the key: the element keeps its Cell and value.
        Cell* e = find(a, {S(k)});
        EXPECT_EQ(at(a, {S(k), S("below-" + k)}), e);
        EXPECT_EQ(text(e), "v" + std::to_string(k.size()));
    }
    EXPECT_EQ(keys(a), want);
    check(a);
    for (std::size_t j = 0; j < keys_made.size(); j += 2) array_delete(find(a, {S(keys_made[j])}), 1);
    std::string left;
    for (const std::string& k : sorted)
        if (k.size() % 2) left += (left.empty() ? "'" : " '") + k + "'";
    EXPECT_EQ(keys(a), left);
    check(a);
}

TEST_F(ArrayTest, TextKeysShareOnlyUnsharedTexts) {
    Cell* a = var("a");
    Cell alone, shared, other, tiny;
    // Longer than an element's tail holds: the key is a text of its own.
    cell_set_text(&alone, "p-long-key-longer-than-any-tail-holds");
    cell_set_text(&shared, "q-long-key-longer-than-any-tail-holds");
    cell_set_text(&tiny, "r-8bytes");
    cell_copy_value(&other, &shared);  // a second owner
    at(a, {&alone});
    at(a, {&shared});
    at(a, {&tiny});
    EXPECT_EQ(tiny.v.s->refs, 1u);
    ArrayIter it;
    ASSERT_TRUE(it.start(a, 0));
    Cell k;
    ASSERT_TRUE(it.next(&k));
    EXPECT_EQ(k.v.s, alone.v.s);
    ASSERT_TRUE(it.next(&k));
    EXPECT_NE(k.v.s, shared.v.s);
    EXPECT_EQ(text(&k), "q-long-key-longer-than-any-tail-holds");
    EXPECT_EQ(shared.v.s->refs, 2u);  // the key holds no reference to it
    ASSERT_TRUE(it.next(&k));
    EXPECT_NE(k.v.s, tiny.v.s);
    EXPECT_EQ(text(&k), "r-8bytes");
    EXPECT_FALSE(it.next(&k));
    cell_set_empty(&k);
    for (Cell* c : {&alone, &shared, &other, &tiny}) cell_set_empty(c);
}

// The walk writes each key into the loop variable, over its previous text
// when nothing else holds that: a copy taken in the body keeps its text, and
// a reference by the variable after its text changed in place finds the
// element of the new text, not the one the walk yielded.
TEST_F(ArrayTest, LoopVariableTextRewrites) {
    Cell* a = var("a");
    put(a, {S("ab")}, "1");
    put(a, {S("cd")}, "2");
    put(a, {S("ef")}, "3");
    ArrayIter it;
    ASSERT_TRUE(it.start(a, 0));
    Cell k, copy;
    ASSERT_TRUE(it.next(&k));
    cell_copy_value(&copy, &k);
    ASSERT_TRUE(it.next(&k));
    EXPECT_EQ(text(&copy), "ab");
    EXPECT_EQ(text(&k), "cd");
    EXPECT_EQ(text(at(a, {&k})), "2");
    k.v.s->data[0] = 'e';
    k.v.s->data[1] = 'f';
    EXPECT_EQ(text(at(a, {&k})), "3");
    k.v.s->data[0] = 'x';
    Cell* made = at(a, {&k});
    EXPECT_EQ(text(made), "");
    EXPECT_EQ(array_count(a), 4u);
    EXPECT_EQ(keys(a), "'ab' 'cd' 'ef' 'xf'");
    check(a);
    cell_set_empty(&k);
    cell_set_empty(&copy);
}

// Completing a large level's order merges the keys already in order with
// the new ones; texts that agree in their first eight bytes (and integers
// beside them) still come out in order.
TEST_F(ArrayTest, NewKeysMergeInOrderWithTheOldOnes) {
    // Both forms of the sort buffer: with the index's tags and without.
    for (bool untag : {false, true}) {
        Cell* a = var("a");
        std::vector<std::string> want;
        auto add = [&](const std::string& k) {
            put(a, {S(k)}, "v");
            want.push_back(k);
        };
        auto longkey = [](int i) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "longprefix%02d", i);
            return std::string(buf);
        };
        for (int i = 0; i < 48; i += 2) add(longkey(i));  // these make the level large
        if (untag) level_untag_index(&static_cast<ArrayRoot*>(a->array)->top);
        for (int i = 1; i < 20; i += 2) add(longkey(i));  // these wait for their place
        // Short keys that tie in their first six bytes.
        for (const char* k : {"sixbyt", "sixbytb", "sixbyta", "sixbytab", "sixbys", "sixbyu"}) add(k);
        put(a, {I(5)}, "n");
        put(a, {I(-3)}, "n");
        std::sort(want.begin(), want.end());
        std::string expect = "-3 5";
        for (const std::string& w : want) expect += " '" + w + "'";
        EXPECT_EQ(keys(a), expect) << untag;
        check(a);
    }
}

// A single level of random integer and text keys against an ordered map:
// inserts, lookups and deletions (first, middle, last), with every invariant
// checked as the level grows past and shrinks below the hash index's size.
TEST_F(ArrayTest, RandomOperationsMatchAnOrderedModel) {
    std::mt19937 rng(12345);
    Cell* a = var("a");
    std::map<Key, std::string> model;
    std::map<Key, Cell*> cells;  // each element's Cell, as it was when created
    auto sub = [&](const Key& k) { return k.text ? S(k.s) : I(k.i); };
    for (int step = 0; step < 6000; ++step) {
        Key k;
        k.text = rng() % 3 == 0;
        k.i = static_cast<int32_t>(rng() % 400) - 200;
        k.s = std::string(1 + rng() % 3, static_cast<char>('a' + rng() % 4));
        if (rng() % 5 == 0) k.s += '\xe9';
        if (rng() % 4 == 0) k.s = "abcdefg" + k.s;  // kept in the node or not, same first bytes
        // Grow for the first half, shrink in the second.
        bool insert = step < 3000 ? rng() % 4 != 0 : rng() % 4 == 0;
        if (insert) {
            std::string v = std::to_string(step);
            Cell* e = at(a, {sub(k)});
            auto [known, fresh] = cells.emplace(k, e);
            if (!fresh) {
                ASSERT_EQ(known->second, e) << "step " << step;
            }
            cell_set_text(e, v);
            model[k] = v;
        } else if (!model.empty()) {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            array_delete(find(a, {sub(it->first)}), 1);
            cells.erase(it->first);
            model.erase(it);
        }
        if (step % 97 == 0 || step > 5900) {
            check(a);
            EXPECT_EQ(array_count(a), model.size());
            std::string want;
            for (auto& [mk, mv] : model) {
                if (!want.empty()) want += ' ';
                want += (mk.text ? mk.s : std::to_string(mk.i)) + "=" + mv;
            }
            ASSERT_EQ(dump(a), want) << "step " << step;
            EXPECT_EQ(text(a), model.empty() ? "" : model.begin()->second);
            for (int probe = 0; probe < 20; ++probe) {
                Key q{false, static_cast<int32_t>(rng() % 400) - 200, {}};
                auto mi = model.find(q);
                Cell* got = find(a, {sub(q)});
                ASSERT_EQ(got != nullptr, mi != model.end());
                if (got) {
                    EXPECT_EQ(text(got), mi->second);
                    EXPECT_EQ(got, cells[q]);  // the same Cell all along
                }
            }
        }
    }
}

// Integer keys added and removed mostly at the ends of a run (the shape of
// a[NR], a counter loop or a queue), with now and then a key that breaks the
// run (a gap, a key in the middle, a text) and a store that makes a new run,
// against an ordered model; also at the ends of the 32-bit range.
TEST_F(ArrayTest, IntegerRunsMatchAnOrderedModel) {
    const int32_t starts[] = {0, 1, -100, INT32_MAX - 30, INT32_MIN + 30};
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Cell* a = var("a");
        std::map<Key, std::string> model;
        std::map<Key, Cell*> cells;  // each element's Cell since it was made
        auto sub = [&](const Key& k) { return k.text ? S(k.s) : I(k.i); };
        auto int_ends = [&](int64_t& lo, int64_t& hi) {
            lo = hi = starts[seed % 5];
            bool any = false;
            for (auto& [k, v] : model)
                if (!k.text) {
                    if (!any) lo = k.i;
                    hi = k.i;
                    any = true;
                }
            return any;
        };
        auto set = [&](const Key& k, const std::string& v) {
            Cell* e = at(a, {sub(k)});
            auto [known, fresh] = cells.emplace(k, e);
            ASSERT_EQ(known->second, e);
            cell_set_text(e, v);
            model[k] = v;
        };
        auto remove = [&](const Key& k) {
            if (!model.count(k)) return;
            array_delete(find(a, {sub(k)}), 1);
            model.erase(k);
            cells.erase(k);
        };
        for (int step = 0; step < 3000; ++step) {
            int64_t lo, hi;
            const bool any = int_ends(lo, hi);
            const unsigned r = rng() % 100;
            const std::string v = std::to_string(step);
            auto key = [](int64_t i) { return Key{false, static_cast<int32_t>(i), {}}; };
            if (r < 40) {
                if (!any) set(key(lo), v);
                else if (hi < INT32_MAX) set(key(hi + 1), v);
            } else if (r < 55) {
                if (any && lo > INT32_MIN) set(key(lo - 1), v);
            } else if (r < 68) {
                if (any) remove(key(lo));
            } else if (r < 78) {
                if (any) remove(key(hi));
            } else if (r < 83) {
                if (any) set(key(std::clamp<int64_t>(lo + static_cast<int64_t>(rng() % (hi - lo + 7)) - 3, INT32_MIN, INT32_MAX)), v);
            } else if (r < 86) {
                if (any) remove(key(lo + static_cast<int64_t>(rng() % (hi - lo + 1))));
            } else if (r < 88) {
                set(Key{true, 0, std::string(1 + rng() % 2, static_cast<char>('a' + rng() % 3))}, v);
            } else if (r < 90) {
                // A store replaces everything with a run of its own.
                std::vector<std::string> items;
                for (unsigned j = 0, n = 1 + rng() % 40; j < n; ++j) items.push_back("s" + std::to_string(step + j));
                std::vector<std::string_view> views(items.begin(), items.end());
                const int32_t first = static_cast<int32_t>(rng() % 7) - 3;
                array_store_texts(a, views.data(), views.size(), first, false);
                model.clear();
                cells.clear();
                for (std::size_t j = 0; j < items.size(); ++j)
                    model[key(first + static_cast<int64_t>(j))] = items[j];
            } else if (any) {
                const Key q = key(lo + static_cast<int64_t>(rng() % (hi - lo + 3)) - 1);
                const auto mi = model.find(q);
                Cell* got = find(a, {sub(q)});
                ASSERT_EQ(got != nullptr, mi != model.end()) << "step " << step;
                if (got) {
                    EXPECT_EQ(text(got), mi->second);
                    if (cells.count(q)) {
                        EXPECT_EQ(got, cells[q]);
                    }
                }
            }
            if (step % 37 == 0 || step > 2950) {
                if (model.empty()) {
                    EXPECT_EQ(array_count(a), 0u);
                    continue;
                }
                check(a);
                EXPECT_EQ(array_count(a), model.size());
                std::string want, want_keys;
                for (auto& [mk, mv] : model) {
                    const std::string name = mk.text ? mk.s : std::to_string(mk.i);
                    want += (want.empty() ? "" : " ") + name + "=" + mv;
                    want_keys += (want_keys.empty() ? "" : " ") + (mk.text ? "'" + mk.s + "'" : name);
                }
                ASSERT_EQ(dump(a), want) << "step " << step;
                ASSERT_EQ(keys(a), want_keys) << "step " << step;
                EXPECT_EQ(text(a), model.begin()->second);
            }
        }
    }
}

// A small first level (searched by its tree, with its recently found keys
// remembered) against an ordered model: keys of 0 to 11 bytes from an
// alphabet with NUL and high bytes, many sharing their first eight bytes and
// length, each looked up again and again while keys come and go.
TEST_F(ArrayTest, SmallLevelTextKeysMatchAnOrderedModel) {
    std::mt19937 rng(2027);
    const char alphabet[] = {'\0', 'a', 'b', '\x80', '\xff'};
    auto random_key = [&] {
        std::string k;
        if (rng() % 3 == 0) k = "abcdefgh";  // same first word, told apart by later bytes or length
        for (unsigned n = rng() % 4; n > 0; --n) k += alphabet[rng() % 5];
        if (k.empty() && rng() % 2) k = std::string(1 + rng() % 11, alphabet[rng() % 5]);
        return k;
    };
    Cell* a = var("a");
    std::map<std::string, Cell*> model;  // std::string compares unsigned bytes
    for (int step = 0; step < 4000; ++step) {
        const std::string k = random_key();
        const auto it = model.find(k);
        if (rng() % 4 == 0 && it != model.end()) {
            array_delete(it->second, 1);
            model.erase(it);
            ASSERT_EQ(find(a, {S(k)}), nullptr) << "step " << step;
        } else if (it == model.end() && model.size() < 20) {  // below the size that adds an index
            model.emplace(k, at(a, {S(k)}));
        } else {
            Cell* got = find(a, {S(k)});
            ASSERT_EQ(got != nullptr, it != model.end()) << "step " << step;
            if (got) {
                ASSERT_EQ(got, it->second) << "step " << step;
                ASSERT_EQ(at(a, {S(k)}), got) << "step " << step;
            }
        }
        if (step % 50 == 0) {
            std::string want;
            for (const auto& [mk, cell] : model) want += (want.empty() ? "'" : " '") + mk + "'";
            ASSERT_EQ(keys(a), want) << "step " << step;
            check(a);
        }
    }
}

// Two-level elements against a model of the deletion rules: a deleted key
// goes unless it is the only key of its level, in which case its first
// element stays, emptied (the others under it go).
TEST_F(ArrayTest, RandomTwoLevelOperationsMatchTheDeletionRules) {
    std::mt19937 rng(99);
    using Path = std::pair<int32_t, int32_t>;
    std::map<Path, std::string> model;
    std::map<Path, Cell*> cells;  // each element's Cell, as it was when created
    auto forget = [&](const Path& p) {
        model.erase(p);
        cells.erase(p);
    };
    Cell* a = var("a");
    auto under = [&](int32_t k1) {
        std::vector<Path> v;
        for (auto it = model.lower_bound({k1, INT32_MIN}); it != model.end() && it->first.first == k1; ++it)
            v.push_back(it->first);
        return v;
    };
    for (int step = 0; step < 5000; ++step) {
        int32_t k1 = static_cast<int32_t>(rng() % 4);
        int32_t k2 = static_cast<int32_t>(rng() % 120);
        unsigned op = rng() % 10;
        if (op < 6) {
            std::string v = std::to_string(step);
            Cell* e = at(a, {I(k1), I(k2)});
            auto [known, fresh] = cells.emplace(Path{k1, k2}, e);
            if (!fresh) {
                ASSERT_EQ(known->second, e) << "step " << step;
            }
            cell_set_text(e, v);
            model[{k1, k2}] = v;
        } else if (op < 9) {
            if (!model.count({k1, k2})) continue;
            array_delete(find(a, {I(k1), I(k2)}), 2);
            if (under(k1).size() > 1)
                forget({k1, k2});
            else
                model[{k1, k2}] = "";
        } else {
            std::vector<Path> group = under(k1);
            if (group.empty()) continue;
            array_delete(find(a, {I(k1)}), 1);
            bool only = group.size() == model.size();
            for (std::size_t g = only ? 1 : 0; g < group.size(); ++g) forget(group[g]);
            if (only) model[group[0]] = "";
        }
        if (step % 50 == 0 || step > 4950) {
            check(a);
            std::string want;
            for (auto& [p, v] : model) {
                if (!want.empty()) want += ' ';
                want += std::to_string(p.first) + "," + std::to_string(p.second) + "=" + v;
            }
            ASSERT_EQ(dump(a), want) << "step " << step;
            EXPECT_EQ(text(a), model.empty() ? "" : model.begin()->second);
            for (auto& [p, c] : cells) EXPECT_EQ(find(a, {I(p.first), I(p.second)}), c) << "step " << step;
            std::string top;
            for (auto& [p, v] : model)
                if (top.empty() || top.substr(top.rfind(' ') + 1) != std::to_string(p.first))
                    top += (top.empty() ? "" : " ") + std::to_string(p.first);
            EXPECT_EQ(keys(a), top);
        }
    }
}

// Many keys waiting at once are sorted by their first bytes before the
// comparisons: texts with bytes above 0x7f, shared prefixes, ties in the
// first six bytes and every length up to past eight, and integers of both
// signs at the ends of the range, against an ordered model.
TEST_F(ArrayTest, ALargeBatchOfNewKeysComesOutInOrder) {
    std::mt19937 rng(99);
    const char bytes[] = {'a', 'b', 'z', '\x7f', '\x80', '\xe9', '\xff', '\0'};
    std::map<std::string, int> texts;  // std::string compares unsigned bytes
    std::map<int32_t, int> ints;
    Cell* a = var("a");
    for (int step = 0; step < 30000; ++step) {
        if (rng() % 3 == 0) {
            int32_t k = static_cast<int32_t>(rng());
            if (rng() % 8 == 0) k = rng() % 2 ? INT32_MIN + static_cast<int32_t>(rng() % 4) : INT32_MAX - static_cast<int32_t>(rng() % 4);
            ints[k] = 1;
            put(a, {I(k)}, "v");
        } else {
            std::string k = rng() % 2 ? "sixbyt" : "";
            for (unsigned j = 0, n = rng() % 10; j < n; ++j) k += bytes[rng() % sizeof bytes];
            texts[k] = 1;
            put(a, {S(k)}, "v");
        }
    }
    std::string want;
    for (auto& [k, v] : ints) want += (want.empty() ? "" : " ") + std::to_string(k);
    for (auto& [k, v] : texts) want += (want.empty() ? "'" : " '") + k + "'";
    EXPECT_EQ(keys(a), want);
    check(a);
}

TEST_F(ArrayTest, AMillionElements) {
    const int n = 1000000;
    std::vector<int32_t> order(n);
    for (int k = 0; k < n; ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    Cell* a = var("a");
    for (int32_t k : order) cell_set_int(array_element_int(a, k), k * 3);
    EXPECT_EQ(array_count(a), static_cast<uint32_t>(n));
    // In order, with the right values; odd keys deleted during the walk.
    ArrayIter it;
    ASSERT_TRUE(it.start(a, 0));
    Cell key;
    Cell* e = nullptr;
    int32_t expect = 0;
    bool ok = true;
    while (it.next(&key, &e)) {
        ok = ok && key.type == VT_INT && key.v.i == expect && e->v.i == expect * 3;
        if (expect % 2 == 1) array_delete(e, 1);
        ++expect;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(expect, n);
    EXPECT_EQ(array_count(a), static_cast<uint32_t>(n / 2));
    EXPECT_EQ(text(find(a, {I(999998)})), "2999994");
    EXPECT_EQ(find(a, {I(999999)}), nullptr);
    check(a);
    // Text keys, in byte order.
    Cell* w = var("w");
    const int m = 200000;
    std::vector<int> torder(order.begin(), order.end());
    torder.erase(std::remove_if(torder.begin(), torder.end(), [&](int k) { return k >= m; }), torder.end());
    for (int k : torder) array_element_text(w, "w" + std::to_string(k));
    EXPECT_EQ(array_count(w), static_cast<uint32_t>(m));
    ArrayIter wi;
    ASSERT_TRUE(wi.start(w, 0));
    std::string prev;
    int seen = 0;
    ok = true;
    while (wi.next(&key)) {
        std::string cur(key.text());
        ok = ok && key.type == VT_STRING && (seen == 0 || prev < cur);
        prev = cur;
        ++seen;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen, m);
    EXPECT_EQ(prev, "w99999");
    EXPECT_NE(find(w, {S("w123456")}), nullptr);
    EXPECT_EQ(find(w, {S("w200000")}), nullptr);
    cell_set_empty(&key);
}

TEST_F(ArrayTest, HeldElementsOutliveTheirDeletion) {
    static const Cell* held;
    g_array_held_cells = [](CellVisitor visit, void* ctx) {
        if (held) visit(held, ctx);
    };
    Cell* a = var("a");
    put(a, {I(1)}, "one");
    Cell* two = put(a, {I(2)}, "two");
    put(a, {I(3)}, "three");
    held = two;
    array_delete(two, 1);
    EXPECT_EQ(dump(a), "1=one 3=three");
    array_reclaim();
    EXPECT_EQ(array_retired_count(), 1u);
    EXPECT_EQ(text(two), "two");  // detached, still readable
    EXPECT_EQ(find(two, {I(1)}), nullptr);
    EXPECT_EXIT(at(two, {I(1)}), ::testing::ExitedWithCode(4), "Error \\(4040\\): Internal Array Error\\.\n");
    EXPECT_FALSE(array_is_element(a));
    held = nullptr;
    array_reclaim();
    EXPECT_EQ(array_retired_count(), 0u);
    // Resetting an element Cell (a parameter bound to an element) empties
    // the whole array and leaves that Cell usable for the rest of the reset.
    Cell* three = find(a, {I(3)});
    EXPECT_TRUE(array_is_element(three));
    cell_reset(three);
    EXPECT_EQ(a->depth, 0);
    EXPECT_EQ(a->array, nullptr);
    // That Cell, subscripted again, becomes an array of its own, which is
    // freed with it.
    held = three;
    put(three, {I(1)}, "again");
    EXPECT_EQ(text(three), "again");
    check(three);
    g_array_held_cells = nullptr;
    array_reclaim();
    EXPECT_EQ(array_retired_count(), 0u);
}

using ArrayDeath = ArrayTest;

TEST_F(ArrayDeath, Errors) {
    Cell* a = var("a");
    put(a, {I(1)}, "x");
    Cell* s = var("s");
    cell_set_int(s, 1);
    EXPECT_EXIT(array_delete(nullptr, 1), ::testing::ExitedWithCode(4),
                "Error \\(4090\\): Attempt To Delete Non-Existent Array Element\\.\n");
    EXPECT_EXIT(array_delete(s, 1), ::testing::ExitedWithCode(4), "Error \\(4090\\)");
    EXPECT_EXIT(array_delete(a, 0), ::testing::ExitedWithCode(4), "Error \\(4090\\)");
    EXPECT_EXIT(array_delete(a, 2), ::testing::ExitedWithCode(4), "Error \\(4090\\)");
    ValueRef ref;
    ref.cell = s;
    ValueRef* refs[] = {&ref};
    BuiltinArgs args;
    args.refs = refs;
    args.count = 1;
    EXPECT_EXIT(bi_rotate(args), ::testing::ExitedWithCode(4),
                "Error \\(4270\\): 'rotate' Function Needs Array Variable As Argument\\.\n");
    Subs deep(256, I(1));
    EXPECT_EXIT(array_element(a, deep.data(), 256), ::testing::ExitedWithCode(4),
                "Error \\(4040\\): Internal Array Error\\.\n");
    // 255 levels are fine, and so is a walk of them without recursion.
    Cell* d = var("d");
    Cell* deepest = array_element(d, deep.data(), 255);
    EXPECT_EQ(array_lookup(d, deep.data(), 255), deepest);
    EXPECT_EQ(d->depth, 255);
    EXPECT_EQ(array_subscript_text(d).size(), 255u * 2 - 1);
    check(d);
}

}  // namespace
}  // namespace orvik
