// Cells: pools, conversions, truth, comparison and number formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "values/cell.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {
namespace {

// Checks cells by building each one through the fixture's helpers, reading it back as number,
// character, text or truth, or comparing it, and matching the result against fixed values. SetUp
// prepares the built-in variables before each fixture test. The helpers record their cells in
// made_, which TearDown releases, so a test must not release them itself. Comparison depends on
// IGNORECASE and text conversion on CONVFMT, so tests that change these affect what follows until
// TearDown puts them back. The pool and string tests run outside the fixture and count on a cell
// pool with nothing left in use.
class CellTest : public ::testing::Test {
protected:
    void SetUp() override { init_variables(); }
    void TearDown() override {
        for (Cell* c : made_) cell_release(c);
        cell_set_int(builtin_cell(V_IGNORECASE), 0);
        cell_set_str(builtin_cell(V_CONVFMT), str_static("%.6g"));
    }
    // The pointer stays usable until TearDown. A cell that bypasses made_ would stay in the pool
    // and break the pool test, which expects to start from zero.
    Cell* make() {
        made_.push_back(cell_new());
        return made_.back();
    }
    Cell* num(int32_t v) {
        Cell* c = make();
        cell_set_int(c, v);
        return c;
    }
    Cell* dbl(double v) {
        Cell* c = make();
        cell_set_float(c, v);
        return c;
    }
    // Sets the type by hand, without looking at the characters, so "10" stays a plain string
    // unless field() classifies it.
    Cell* str(const char* s, uint8_t type = VT_STRING) {
        Cell* c = make();
        cell_set_text(c, s, type);
        return c;
    }
    Cell* field(const char* s) {  // a text from outside, classified
        Cell* c = str(s);
        cell_classify(c);
        return c;
    }
    // The cast to uint8_t keeps bytes above 127 from turning negative where char is signed.
    Cell* chr(char v) {
        Cell* c = make();
        cell_set_char(c, static_cast<uint8_t>(v));
        return c;
    }
    // The result is copied into its own string before scratch goes out of scope, so the caller
    // never holds a view into a dead buffer.
    std::string text(Cell* c) {
        std::string scratch;
        return std::string(cell_to_text(c, scratch));
    }
    std::vector<Cell*> made_;
};

TEST_F(CellTest, EveryTypeToEveryWantedType) {
    Cell* empty = make();
    Cell* re = make();
    cell_set_regex(re, kRegexUnixRs);  // source text is a line feed
    struct Row {
        Cell* c;
        int32_t i;
        double d;
        uint8_t ch;
        const char* t;
    };
    // The character column is the first byte for texts, but the low 8 bits of the integer for
    // numbers: -300 gives 212 and -2.5 is first cut to -2, giving 254. The field "010" reads as
    // octal 8, yet its character is '0' because its text is kept.
    const Row rows[] = {
        {empty, 0, 0.0, 0, ""},
        {re, 0, 0.0, '\n', "\n"},
        {str("12abc"), 12, 12.0, '1', "12abc"},
        {str(""), 0, 0.0, 0, ""},
        {field("010"), 8, 8.0, '0', "010"},
        {field("2.75"), 2, 2.75, '2', "2.75"},
        {chr('A'), 65, 65.0, 'A', "A"},
        {num(-300), -300, -300.0, static_cast<uint8_t>(-300 & 0xFF), "-300"},
        {dbl(-2.5), -2, -2.5, static_cast<uint8_t>(-2 & 0xFF), "-2.5"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("type " + std::to_string(r.c->type));
        EXPECT_EQ(cell_to_int(r.c), r.i);
        EXPECT_DOUBLE_EQ(cell_to_double(r.c), r.d);
        EXPECT_EQ(cell_to_char(r.c), r.ch);
        EXPECT_EQ(text(r.c), r.t);
    }
}

// A point or an exponent makes the text float-looking even when the value is whole, as in 1e3,
// while a hexadecimal form counts as an integer.
TEST_F(CellTest, ClassifyMarksOutsideTexts) {
    EXPECT_EQ(field("12")->type, VT_INT_STRING);
    EXPECT_EQ(field("0x1F")->type, VT_INT_STRING);
    EXPECT_EQ(field("1.5")->type, VT_FLOAT_STRING);
    EXPECT_EQ(field("1e3")->type, VT_FLOAT_STRING);
    EXPECT_EQ(field("abc")->type, VT_STRING);
}

// Text whose integer value lies outside signed 32 bits reads as a
// float-looking text and keeps its value as a double; within the range it
// stays an integer text. Every row is checked as a classified text from
// outside and as a plain string.
TEST_F(CellTest, IntegerTextsAtAndBeyond32Bits) {
    struct Row {
        const char* text;
        uint8_t type;  // after classifying
        double d;      // the value read as a number
        int32_t i;     // read as a 32-bit integer: out-of-range goes to the limit
    };
    // The value decides the type, not the length: "00000000000012" has fourteen digits but is
    // octal 1*8+2 = 10 and fits. The rows come in pairs around the limits in decimal, octal and
    // hexadecimal, and "3000000000abc" shows that text after the number does not stop
    // classification.
    const Row rows[] = {
        {"2147483647", VT_INT_STRING, 2147483647.0, INT32_MAX},
        {"2147483648", VT_FLOAT_STRING, 2147483648.0, INT32_MAX},
        {"-2147483648", VT_INT_STRING, -2147483648.0, INT32_MIN},
        {"-2147483649", VT_FLOAT_STRING, -2147483649.0, INT32_MIN},
        {"1234567890", VT_INT_STRING, 1234567890.0, 1234567890},
        {"4294967296", VT_FLOAT_STRING, 4294967296.0, INT32_MAX},
        {"9007199254740992", VT_FLOAT_STRING, 9007199254740992.0, INT32_MAX},
        {"9007199254740993", VT_FLOAT_STRING, 9007199254740992.0, INT32_MAX},  // nearest double
        {"1000000000000000", VT_FLOAT_STRING, 1e15, INT32_MAX},
        {"10000000000000000", VT_FLOAT_STRING, 1e16, INT32_MAX},
        {"99999999999999999999", VT_FLOAT_STRING, 1e20, INT32_MAX},
        {"-3000000000", VT_FLOAT_STRING, -3e9, INT32_MIN},
        {" \t+3000000000 ", VT_FLOAT_STRING, 3e9, INT32_MAX},
        {"3000000000abc", VT_FLOAT_STRING, 3e9, INT32_MAX},
        {"00000000000012", VT_INT_STRING, 10.0, 10},  // octal
        {"017777777777", VT_INT_STRING, 2147483647.0, INT32_MAX},
        {"020000000000", VT_FLOAT_STRING, 2147483648.0, INT32_MAX},
        {"0x7FFFFFFF", VT_INT_STRING, 2147483647.0, INT32_MAX},
        {"0x80000000", VT_FLOAT_STRING, 2147483648.0, INT32_MAX},
        {"0xFFFFFFFFFF", VT_FLOAT_STRING, 1099511627775.0, INT32_MAX},
        {"0x1FFFFFFFFFFFFFFFF", VT_FLOAT_STRING, 36893488147419103232.0, INT32_MAX},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        Cell* f = field(r.text);
        EXPECT_EQ(f->type, r.type);
        EXPECT_EQ(cell_to_double(f), r.d);
        EXPECT_EQ(cell_to_int(f), r.i);
        EXPECT_EQ(text(f), r.text);  // the text itself is kept
        Cell* s = str(r.text);
        EXPECT_EQ(cell_to_double(s), r.d);
        EXPECT_EQ(cell_to_int(s), r.i);
        const bool whole = r.type == VT_INT_STRING;
        // Numberizing changes the cell in place, so it runs after the checks on type and text. The
        // plain string must end with the same number type as the classified one.
        for (Cell* c : {f, s}) {
            EXPECT_EQ(cell_numberize(c), whole ? VT_INT : VT_FLOAT);
            if (whole)
                EXPECT_EQ(c->v.i, r.i);
            else
                EXPECT_EQ(c->v.d, r.d);
        }
    }
}

// A double's character is the low 8 bits of its whole integer.
TEST_F(CellTest, CharacterOfWideDoubles) {
    EXPECT_EQ(cell_to_char(dbl(321.9)), 'A');
    EXPECT_EQ(cell_to_char(dbl(4294967361.0)), 'A');  // 2^32 + 65
    EXPECT_EQ(cell_to_char(dbl(3e9)), 0);              // 3e9 = 0xB2D05E00
    // -191 is -256 + 65, so its low 8 bits are 65, the code of 'A'.
    EXPECT_EQ(cell_to_char(dbl(-191.0)), 'A');
}

// Comparisons of such texts are made on their whole values.
TEST_F(CellTest, ComparisonsBeyond32Bits) {
    // Clamped to 32 bits, both texts would become INT32_MAX and compare equal, so the sign here
    // depends on the whole values.
    EXPECT_LT(cell_compare(field("1704067200123"), field("1704067200999")), 0);
    EXPECT_GT(cell_compare(field("1704067200999"), field("1704067200123")), 0);
    // The blanks around the second text do not matter because both sides compare as numbers. With
    // the third argument true, these tests look only at zero or non-zero, not at the sign.
    EXPECT_EQ(cell_compare(field("1704067200123"), field(" 1704067200123 "), true), 0);
    EXPECT_GT(cell_compare(field("2147483648"), num(INT32_MAX)), 0);
    EXPECT_LT(cell_compare(field("-2147483649"), num(INT32_MIN)), 0);
    EXPECT_GT(cell_compare(field("3000000000"), field("2999999999")), 0);
    EXPECT_EQ(cell_compare(field("4294967296"), dbl(4294967296.0), true), 0);
    EXPECT_NE(cell_compare(field("4294967296"), num(0), true), 0);  // no wrap to 0
}

TEST_F(CellTest, NumberizeInPlace) {
    Cell* e = make();
    EXPECT_EQ(cell_numberize(e), VT_INT);
    EXPECT_EQ(e->v.i, 0);
    Cell* big = field("0xFFFFFFFF");  // beyond 32 bits: a float that keeps its value
    EXPECT_EQ(cell_numberize(big), VT_FLOAT);
    EXPECT_EQ(big->v.d, 4294967295.0);
    Cell* f = field("2.5");
    EXPECT_EQ(cell_numberize(f), VT_FLOAT);
    EXPECT_DOUBLE_EQ(f->v.d, 2.5);
    // A digit character becomes the digit's value, 7, not its character code. A character that is
    // no digit gives 0 and the cell keeps its type.
    Cell* digit = chr('7');
    EXPECT_EQ(cell_numberize(digit), VT_INT);
    EXPECT_EQ(digit->v.i, 7);
    Cell* letter = chr('x');
    EXPECT_EQ(cell_numberize(letter), 0);
    EXPECT_EQ(letter->type, VT_CHAR);
    Cell* owned = str("abc");  // an owned non-numeric text goes
    // A return of 0 means no number was found, but it does not tell what became of the cell. An
    // owned text leaves it empty and a static one leaves it as it was, so callers must look at the
    // type before using the value.
    EXPECT_EQ(cell_numberize(owned), 0);
    EXPECT_EQ(owned->type, VT_EMPTY);
    Cell* fixed = make();  // a static one stays
    cell_set_str(fixed, str_static("abc"));
    EXPECT_EQ(cell_numberize(fixed), 0);
    EXPECT_EQ(fixed->type, VT_STRING);
    EXPECT_EQ(text(fixed), "abc");
    Cell* octal = str("010");
    EXPECT_EQ(cell_numberize(octal), VT_INT);
    EXPECT_EQ(octal->v.i, 8);
}

TEST_F(CellTest, Truth) {
    EXPECT_FALSE(cell_truth(make()));
    EXPECT_TRUE(cell_truth(str("0")));  // non-empty text
    EXPECT_FALSE(cell_truth(str("")));
    EXPECT_TRUE(cell_truth(field("0")));  // a field holding 0 tests its text
    EXPECT_FALSE(cell_truth(num(0)));
    EXPECT_TRUE(cell_truth(num(-1)));
    EXPECT_FALSE(cell_truth(dbl(0.0)));
    EXPECT_TRUE(cell_truth(dbl(0.1)));
    EXPECT_FALSE(cell_truth(chr('\0')));
    // The character '0' has code 48, so it is true; only the NUL character is false.
    EXPECT_TRUE(cell_truth(chr('0')));
    Cell* re = make();
    cell_set_regex(re, kRegexUnixRs);
    EXPECT_TRUE(cell_truth(re));
}

TEST_F(CellTest, ComparisonChoosesTextOrNumber) {
    // As text "10" sorts before "9" because '1' is less than '9'; as numbers 10 is greater than 9.
    // The cell's type alone turns the result around.
    EXPECT_LT(cell_compare(str("10"), num(9)), 0);    // a string constant compares as text
    EXPECT_GT(cell_compare(field("10"), num(9)), 0);  // a field compares as a number
    // An empty cell equals both the number 0 and the empty text, taking on the kind of the other
    // side.
    EXPECT_EQ(cell_compare(make(), num(0)), 0);
    EXPECT_EQ(cell_compare(make(), str("")), 0);
    EXPECT_EQ(cell_compare(make(), make()), 0);
    EXPECT_GT(cell_compare(field("2.5"), num(2)), 0);  // doubles whenever a float is involved
    EXPECT_NE(cell_compare(field("2.5"), field("2")), 0);
    // "010" reads as octal 8, so the two fields compare like the integers 10 and 8 and not as
    // equal.
    EXPECT_EQ(cell_compare(field("10"), field("010")), 2 > 1 ? cell_compare(num(10), num(8)) : 0);
    EXPECT_LT(cell_compare(str("ab"), str("abc")), 0);  // a prefix sorts first
    EXPECT_GT(cell_compare(str("\xe9"), str("z")), 0);  // bytes compare unsigned
    EXPECT_NE(cell_compare(str("abc"), str("ABC")), 0);
    // The setting is read at comparison time, so the same pair of texts that differed above is now
    // equal. Character cells fold case too.
    cell_set_int(builtin_cell(V_IGNORECASE), 1);
    EXPECT_EQ(cell_compare(str("abc"), str("ABC")), 0);
    EXPECT_EQ(cell_compare(chr('a'), chr('A')), 0);
}

TEST_F(CellTest, RegexConstantsCompareByIndexForEquality) {
    uint32_t a = intern_regex("x+");
    uint32_t b = intern_regex("y+");
    Cell* ra = make();
    Cell* rb = make();
    Cell* ra2 = make();
    // ra and ra2 hold the same index and rb another, so equality follows from the index.
    cell_set_regex(ra, static_cast<uint16_t>(a));
    cell_set_regex(rb, static_cast<uint16_t>(b));
    cell_set_regex(ra2, static_cast<uint16_t>(a));
    EXPECT_EQ(cell_compare(ra, ra2, true), 0);
    EXPECT_NE(cell_compare(ra, rb, true), 0);
    EXPECT_EQ(cell_compare(ra, str("x+")), 0);  // against a text: its source text
}

TEST_F(CellTest, ConvfmtRule) {
    // 70000 does not fit in 16 bits: a short conversion would keep 70000 - 65536 = 4464. The same
    // cell is read under each format, so a text remembered from an earlier format would fail the
    // next row.
    Cell* v = dbl(70000.7);
    EXPECT_EQ(text(v), "70000.7");
    // The cell supplies one number, so a format that asks for more arguments, or for a pointer as
    // %s and %n do, must not reach the formatter. Such formats fall back to %.6g, and so does one
    // that does not end in its conversion letter.
    const std::pair<const char*, const char*> rows[] = {
        {"%.2f", "70000.70"},
        {"%d", "70000"},  // the whole 32-bit integer, never its low 16 bits
        {"%ld", "70000"},
        {"%x", "11170"},
        {"v=%5.1e", "v=7.0e+04"},
        {"[%5.1e]", "70000.7"},  // only the last character is examined
        {"%q", "70000.7"},      // no known conversion letter: %.6g
        {"%s%f", "70000.7"},    // more than one conversion is never used
        {"%n%d", "70000.7"},
    };
    for (const auto& r : rows) {
        cell_set_str(builtin_cell(V_CONVFMT), str_static(r.first));
        EXPECT_EQ(text(v), r.second) << r.first;
    }
    EXPECT_EQ(text(num(12)), "12");  // integers ignore CONVFMT
    // A float beyond 32 bits gets its whole integer from an integer format.
    const struct {
        const char* format;
        double d;
        const char* text;
    } wide[] = {
        {"%d", 3e9, "3000000000"},
        {"%ld", -3e9, "-3000000000"},
        {"%d", 2147483648.0, "2147483648"},
        {"%d", 2147483647.5, "2147483647"},
        {"%i", 1e16, "10000000000000000"},
        {"%x", 4294967296.0, "100000000"},
        {"%u", -3e9, "18446744070709551616"},
        {"%X", -3e9, "FFFFFFFF4D2FA200"},
        {"[%12d", 3e9, "[  3000000000"},
        {"%d", 1e30, "1000000000000000019884624838656"},
        {"%-34d", -1e30, "-1000000000000000019884624838656  "},
        {"100%% %35o", 1e30, "100%  1447626234640431650000000000000000"},
        {"%d", INFINITY, "inf"},
    };
    for (const auto& w : wide) {
        cell_set_str(builtin_cell(V_CONVFMT), str_static(w.format));
        EXPECT_EQ(text(dbl(w.d)), w.text) << w.format << " of " << w.d;
    }
    cell_set_str(builtin_cell(V_CONVFMT), str_static("%.6g"));
    EXPECT_EQ(text(dbl(1e20)), "1e+20");
    EXPECT_EQ(format_for_print(0.1 + 0.2), "0.3");
}

TEST_F(CellTest, RegexTextEscapesNumbers) {
    // Starts as true so that the check below proves the call wrote false for a number.
    bool was = true;
    // The point of a number is escaped so it matches itself, not any character. A field that looks
    // like a number gets the same treatment, including its plus sign.
    EXPECT_EQ(regex_text(dbl(1.5), &was), "1\\.5");
    EXPECT_FALSE(was);
    EXPECT_EQ(regex_text(field("1.5e+3")), "1\\.5e\\+3");
    EXPECT_EQ(regex_text(str("1.5")), "1.5");  // a plain text stays as written
    Cell* re = make();
    cell_set_regex(re, kRegexDosRs);
    EXPECT_EQ(regex_text(re, &was), "\r\n");
    EXPECT_TRUE(was);
}

TEST(Pools, LowestFreeSlotThenHeap) {
    std::vector<Cell*> cells;
    int before = cell_pool_in_use();
    // Slots are handed out from 1 upwards, so the exact numbers below hold only if nothing is in
    // use yet.
    ASSERT_EQ(before, 0);
    for (int k = 0; k < 100; ++k) cells.push_back(cell_new());
    for (int k = 0; k < 100; ++k) EXPECT_EQ(cells[k]->slot, k + 1);
    // The loop has taken all 100 pool slots, so this cell comes from the heap and carries the heap
    // mark in place of a slot number.
    Cell* extra = cell_new();
    EXPECT_EQ(extra->slot, kHeapSlot);
    cell_release(extra);
    // Slot 42 is freed before slot 8, yet slot 8 comes back first: the lowest free slot wins, not
    // the one freed earliest.
    cell_release(cells[41]);
    cell_release(cells[7]);
    Cell* again = cell_new();
    EXPECT_EQ(again->slot, 8);
    Cell* next = cell_new();
    EXPECT_EQ(next->slot, 42);
    Cell* long_lived = cell_new_heap();
    EXPECT_EQ(long_lived->slot, kHeapSlot);
    cell_release(long_lived);
    // Replaces the two released pointers, so the loop below releases each live cell exactly once.
    cells[7] = again;
    cells[41] = next;
    for (Cell* c : cells) cell_release(c);
    EXPECT_EQ(cell_pool_in_use(), 0);

    // Both ways of making a reference draw on the same slot numbers, and a released slot 1 is
    // given out again while slot 2 is still taken.
    ValueRef* r1 = temp_new();
    ValueRef* r2 = ref_new();
    EXPECT_EQ(r1->slot, 1);
    EXPECT_EQ(r2->slot, 2);
    EXPECT_EQ(r1->cell, r1->base);
    ref_release(r1);
    EXPECT_EQ(ref_new()->slot, 1);
}

TEST(Pools, NamedCellsAreNotReleased) {
    init_variables();
    Cell* v = var_cell(V_NR);
    ValueRef* r = ref_new();
    r->cell = r->base = v;
    // Releasing the reference must leave a variable's cell alone: it stays in use and still knows
    // its name.
    ref_release(r);
    EXPECT_EQ(v->in_use, 1);
    EXPECT_EQ(v->owner->view(), "NR");
}

TEST(Strings, SharedOwnedAndStatic) {
    StrRep* s = str_new("abc");
    EXPECT_EQ(s->refs, 1u);
    StrRep* t = str_ref(s);
    EXPECT_EQ(t, s);
    EXPECT_EQ(s->refs, 2u);
    str_unref(t);
    EXPECT_EQ(s->refs, 1u);
    // Drops the last reference, so s must not be used after this.
    str_unref(s);
    StrRep* k = str_static("k");
    // A static string can be shared and dropped like any other, but dropping it does not end its
    // life, so its text is still readable below.
    EXPECT_EQ(str_ref(k), k);
    str_unref(k);
    EXPECT_EQ(k->view(), "k");
    // The length is given because a string built from the bare pointer would stop at the NUL after
    // one byte.
    std::string nul("a\0b", 3);
    StrRep* n = str_new(nul);
    EXPECT_EQ(n->view(), nul);  // NUL bytes travel
    str_unref(n);
}

}  // namespace
}  // namespace orvik
