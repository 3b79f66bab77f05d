// The selector a `$$` operand names: an integer is a group of expression 1,
// a number with a fraction names expression and group by the digits as they
// are written, and both are limited.
#include <gtest/gtest.h>

#include "eval/match.h"
#include "values/vars.h"

namespace orvik::test {

TEST(MatchParts, Selectors) {
    init_variables();
    struct Row {
        int type;  // 6 integer, 7 float, 2 text
        double number;
        const char* text;
        unsigned selector;
    };
    const Row rows[] = {
        {6, 0, nullptr, 0},           {6, 3, nullptr, 32 + 3},      {6, -4, nullptr, 0},
        {6, 99, nullptr, 32 + 31},    {7, 1.02, nullptr, 32 + 2},   {7, 1.2, nullptr, 32 + 20},
        {7, 1.29, nullptr, 32 + 29},  {7, 2.0, nullptr, 64 + 1},    {7, 0.05, nullptr, 32 + 5},
        {7, 9.5, nullptr, 7 * 32 + 31}, {2, 0, "1.02", 32 + 2},     {2, 0, "2.3", 64 + 30},
        {2, 0, "12", 32 + 12},        {7, 0.0, nullptr, 0},
    };
    for (const Row& r : rows) {
        Cell c;
        if (r.type == 6)
            cell_set_int(&c, static_cast<int32_t>(r.number));
        else if (r.type == 7)
            cell_set_float(&c, r.number);
        else
            cell_set_text(&c, r.text);
        EXPECT_EQ(ev::match_selector(&c), r.selector) << r.type << " " << r.number << " "
                                                       << (r.text ? r.text : "");
        cell_set_empty(&c);
    }
}

}  // namespace orvik::test
