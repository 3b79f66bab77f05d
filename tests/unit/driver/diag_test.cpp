// report_error: the message line, the context lines in order, and the three
// outcomes (a warning returns, execute's return point, the end of the program).
#include <gtest/gtest.h>

#include "driver/diag.h"

namespace orvik {
namespace {

bool file_name(std::string& name) {
    name = "data.txt";
    return true;
}
// This and record_0 return true with an empty value, so the test shows that the value itself, not
// just the returned flag, decides whether a line appears.
bool empty_file_name(std::string& name) {
    name.clear();
    return true;
}
bool record_12(uint32_t& n) {
    n = 12;
    return true;
}
bool record_0(uint32_t& n) {
    n = 0;
    return true;
}

// g_diag is global, so the copy taken before each test is put back afterwards and no setting leaks
// into the next one.
class Diag : public ::testing::Test {
protected:
    void SetUp() override { saved_ = g_diag; }
    void TearDown() override { g_diag = saved_; }
    DiagState saved_;
};

// current_source is an index into source_names, so 1 selects prog.ov. The subject follows the
// message after a colon.
TEST_F(Diag, WarningReturnsWithFullContext) {
    g_diag.source_names = {"Command_Line", "prog.ov"};
    g_diag.current_source = 1;
    g_diag.current_line = 7;
    g_diag.scanning_file = file_name;
    g_diag.record_count = record_12;
    testing::internal::CaptureStderr();
    report_error(10, "out.txt");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error (10): Warning, Attempt To Close File Not Open: out.txt\n"
              "Action File: prog.ov\n"
              "Action File Line: 7\n"
              "Scanning File: data.txt\n"
              "Record: 12\n");
}

TEST_F(Diag, OptionalLinesAreLeftOut) {
    g_diag.scanning_file = empty_file_name;  // an empty FILENAME gives no line
    g_diag.record_count = record_0;          // nor does a count of 0
    testing::internal::CaptureStderr();
    report_error(4110);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error (4110): 'strim', String Exceeds Limits - Adjusting.\n"
              "Action File: Command_Line\n");
}

TEST_F(Diag, SubjectTakesThePlaceOfPercentS) {
    testing::internal::CaptureStderr();
    report_error_text(5200, "Improper Number Of Arguments, substr Function.", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error (5200): Improper Number Of Arguments, substr Function.\nAction File: Command_Line\n");
}

// The same 4110 that returns normally in another test throws here, because both execute flags are
// set. status starts at -1 so that a missing throw fails the comparison with 4.
TEST_F(Diag, InsideExecuteAWarningReturnsToTheCallWithStatus4) {
    g_diag.in_execute = true;
    g_diag.execute_returns = true;
    testing::internal::CaptureStderr();
    int status = -1;
    try {
        report_error(4110);
    } catch (const ExecuteReturn& r) {
        status = r.status;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 4);
    EXPECT_NE(err.find("From 'execute' Function.\n"), std::string::npos);
}

// EXPECT_EXIT runs the call in a child process, so the test itself survives the exit. The anchors
// in the first pattern also rule out further context lines.
TEST_F(Diag, FatalErrorEndsWithItsStatus) {
    EXPECT_EXIT(report_error(2000, "x.ov"), ::testing::ExitedWithCode(2),
                "^Error \\(2000\\): File Not Found: x\\.ov\nAction File: Command_Line\n$");
    EXPECT_EXIT(report_error(6070), ::testing::ExitedWithCode(6), "Stack Overflow");
}

// The strict comparison rules out duplicate numbers as well as wrong order. The first entry has no
// predecessor to compare with, and a number outside the table gives null.
TEST_F(Diag, EveryTableEntryIsFoundAndSorted) {
    for (std::size_t i = 0; i < kErrorTableSize; ++i) {
        if (i) {
            EXPECT_LT(kErrorTable[i - 1].number, kErrorTable[i].number);
        }
        EXPECT_EQ(find_error(kErrorTable[i].number), &kErrorTable[i]);
    }
    EXPECT_EQ(find_error(1), nullptr);
}

}  // namespace
}  // namespace orvik
