// A table row for the executor's tests: a Utility (its BEGIN actions run),
// an optional record for $0 and the exact standard output it must give.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/eval/harness.h"

namespace orvik::test {

struct Case {
    const char* utility;
    const char* out;
    const char* record = "";
};

// Runs every row; a row that fails names its Utility.
inline void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Outcome r = run_utility(c.utility, c.record);
        EXPECT_EQ(r.out, c.out) << c.utility;
        EXPECT_EQ(r.err, "") << c.utility;
        EXPECT_EQ(r.status, 0) << c.utility;
    }
}

// A Utility that must end with an error report.
inline void expect_error(const std::string& utility, const std::string& line, int status) {
    Outcome r = run_utility(utility);
    EXPECT_EQ(first_error_line(r), line) << utility;
    EXPECT_EQ(r.status, status) << utility;
}

}  // namespace orvik::test
