// The message table and the ErrorCode names: one row per number, in order,
// and each name finds the row it was made with.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "driver/diag.h"

namespace orvik {
namespace {

struct ListedRow {
    ErrorCode code;
    unsigned number;
    int status;
    const char* id;
    const char* text;
};

// The list itself, read independently of kErrorTable.
const ListedRow kListed[] = {
#define ORVIK_LISTED_ROW(number, status, id, text) {id, number, status, #id, text},
    ORVIK_ERROR_TABLE(ORVIK_LISTED_ROW)
#undef ORVIK_LISTED_ROW
};

TEST(ErrorTable, NumbersAreUniqueAndAscending) {
    std::set<unsigned> seen;
    for (std::size_t i = 0; i < std::size(kListed); ++i) {
        EXPECT_TRUE(seen.insert(kListed[i].number).second) << "number listed twice: " << kListed[i].number;
        if (i) {
            EXPECT_LT(kListed[i - 1].number, kListed[i].number) << kListed[i].id;
        }
    }
}

TEST(ErrorTable, TableHoldsEveryListedRowOnce) {
    ASSERT_EQ(kErrorTableSize, std::size(kListed));
    for (std::size_t i = 0; i < kErrorTableSize; ++i) {
        const ListedRow& l = kListed[i];
        EXPECT_EQ(kErrorTable[i].number, l.number) << l.id;
        EXPECT_EQ(kErrorTable[i].status, l.status) << l.id;
        EXPECT_STREQ(kErrorTable[i].message, l.text) << l.id;
    }
}

TEST(ErrorTable, EveryNameFindsItsRow) {
    for (const ListedRow& l : kListed) {
        EXPECT_EQ(static_cast<unsigned>(l.code), l.number) << l.id;
        const ErrorEntry* e = find_error(l.code);
        ASSERT_NE(e, nullptr) << l.id;
        EXPECT_EQ(e->number, l.number) << l.id;
        EXPECT_EQ(e->status, l.status) << l.id;
        EXPECT_STREQ(e->message, l.text) << l.id;
    }
}

// A few names against the numbers, statuses and texts the messages are
// known by, so a row renumbered or moved to another name shows here.
TEST(ErrorTable, NamesKeepTheirNumbers) {
    const struct {
        ErrorCode code;
        unsigned number;
        int status;
        const char* text;
    } cases[] = {
        {E_CLOSE_NOT_OPEN, 10, 0, "Warning, Attempt To Close File Not Open: "},
        {E_FILE_NOT_FOUND, 2000, 2, "File Not Found: "},
        {E_DIVISION_BY_ZERO, 4060, 4, "Division By Zero."},
        {E_FORMAT_ENDS_AT_WIDTH_STAR, 4180, 4, "Format Specifications Exceed Arguments To Print."},
        {E_FORMAT_ENDS_AT_LAST_STAR, 4190, 4, "Format Specifications Exceed Arguments To Print."},
        {E_TOO_FEW_ARGUMENTS, 4470, 4, "Less Arguments For User Function Than Defined. Function: '%s'."},
        {E_INT_CONSTANT_RANGE, 5744, 5, "Constant Exceeds Numerical Limits: "},
        {E_NO_MEMORY_RESIZE, 6010, 6, "Unable To Allocate Memory"},
        {E_STACK_OVERFLOW, 6070, 6, "Stack Overflow"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<unsigned>(c.code), c.number);
        const ErrorEntry* e = find_error(c.code);
        ASSERT_NE(e, nullptr) << c.number;
        EXPECT_EQ(e->status, c.status) << c.number;
        EXPECT_STREQ(e->message, c.text) << c.number;
    }
}

}  // namespace
}  // namespace orvik
