// print and fprint, putc and fputc: the bytes written with OFS, ORS and OFMT
// and the counts returned, checked in the files they write and, for standard
// output, in the bytes a child process writes to a pipe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/output.h"
#include "test_values.h"
#include "values/vars.h"

namespace orvik {
namespace {

using test::Args;
using test::take_int;
using test::Val;

// Binary mode keeps "\r\n" and NUL bytes as written. A file that does not exist also reads as "",
// so its absence has to be checked separately.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The g_record_text hook takes no arguments, so the record reaches it through this view. The view
// owns nothing; the text behind it must outlive the call that prints it.
std::string_view g_record;
std::string_view record_text() { return g_record; }

class Print : public ::testing::Test {
protected:
    void SetUp() override {
        init_variables();
        output_init();
        // The process id and test name keep test programs running at the same time out of each
        // other's directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("orvik-print-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // Streams are finished before their directory is removed.
        finish_output();
        cell_set_text(builtin_cell(V_OFS), " ");
        cell_set_text(builtin_cell(V_ORS), "\n");
        cell_set_text(builtin_cell(V_OFMT), "%.6g");
        g_record_text = nullptr;
        std::filesystem::remove_all(dir_);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

struct PrintCase {
    const char* ofs;
    const char* ors;
    const char* ofmt;
    std::vector<Val> values;
    std::string written;
    // The count includes the values and the OFS between them but not ORS: "x, 5, -17--" is 11
    // bytes and returns 9.
    int result;
};

TEST_F(Print, SeparatorsTerminatorAndNumberForms) {
    // OFMT applies to fractions but not to integers: under "%.2f" 3.14159 becomes "3.14" while
    // 123456789 is unchanged. An empty value adds no bytes, and embedded NULs are written and
    // counted.
    const PrintCase cases[] = {
        {":", "\n", "%.6g", {"a", "b"}, "a:b\n", 3},
        {" ", "\n", "%.6g", {1.0 / 3}, "0.333333\n", 8},
        {" ", "\n", "%.6g", {2.0, 1e20}, "2 1e+20\n", 7},
        {" ", "\n", "%.2f", {3.14159, 123456789}, "3.14 123456789\n", 14},
        {" ", "\n", "%d", {70000.7}, "70000\n", 5},
        {", ", "--", "%.6g", {"x", 5, -17}, "x, 5, -17--", 9},
        {"", "", "%.6g", {Val::chr('A'), Val("007", VT_INT_STRING), Val()}, "A007", 4},
        {"|", "\r\n", "%.6g", {std::string("a\0b", 3), ""}, std::string("a\0b|\r\n", 6), 4},
    };
    int k = 0;
    for (const PrintCase& c : cases) {
        cell_set_text(builtin_cell(V_OFS), c.ofs);
        cell_set_text(builtin_cell(V_ORS), c.ors);
        cell_set_text(builtin_cell(V_OFMT), c.ofmt);
        // A file for each case keeps the outputs apart. Because k is raised here, the case numbers
        // in failure messages start at 1.
        std::string file = path(("out" + std::to_string(k++)).c_str());
        std::vector<Val> vals{Val(file)};
        vals.insert(vals.end(), c.values.begin(), c.values.end());
        Args a(vals);
        EXPECT_EQ(take_int(bi_fprint(a.a)), c.result) << "case " << k;
        // Output is buffered, so the file must be closed before it is read back.
        Args closing{Val(file)};
        EXPECT_EQ(take_int(bi_close(closing.a)), 1);
        EXPECT_EQ(read_file(file), c.written) << "case " << k;
    }
}

TEST_F(Print, WithoutValuesWritesTheRecord) {
    g_record = std::string_view("the record\0!", 12);
    g_record_text = record_text;
    cell_set_text(builtin_cell(V_OFS), "::");  // not used for $0
    std::string file = path("rec");
    Args a{Val(file)};
    // The 12 bytes of the record are counted, NUL included; the thirteenth byte in the file is
    // ORS.
    EXPECT_EQ(take_int(bi_fprint(a.a)), 12);
    EXPECT_EQ(take_int(bi_close(a.a)), 1);
    EXPECT_EQ(read_file(file), std::string("the record\0!\n", 13));
}

TEST_F(Print, FputcWritesOneCharacter) {
    std::string file = path("chars");
    Args x{Val::chr('x'), Val(file)};
    Cell* r = bi_fputc(x.a);
    ASSERT_EQ(r->type, VT_CHAR);
    EXPECT_EQ(r->v.c, 'x');
    cell_release(r);
    // A number is taken as a character code, so 65 writes 'A'. A string gives only its first
    // character, so "hello" writes 'h'.
    Args num{65, Val(file)};
    r = bi_fputc(num.a);
    EXPECT_EQ(r->v.c, 'A');
    cell_release(r);
    Args text{"hello", Val(file)};
    cell_release(bi_fputc(text.a));
    Args closing{Val(file)};
    EXPECT_EQ(take_int(bi_close(closing.a)), 1);
    EXPECT_EQ(read_file(file), "xAh");  // no separators, no terminator
}

// print, printf, putc and the echo of input to standard output, seen as bytes
// on a pipe.
TEST_F(Print, StandardOutputFunctions) {
    test::ChildRun run = test::run_child([] {
        Args p{"n", 42};
        int printed = take_int(bi_print(p.a));
        Args f{"<%5.1f>", 2.25};
        int formatted = take_int(bi_printf(f.a));
        Args c{Val::chr('!')};
        cell_release(bi_putc(c.a));
        echo_output("echo|");
        // The counts are printed by the child itself, so they come back in the same pipe: "n 42"
        // is 4 without its line feed, and "<  2.2>" is 7. The value 2.25 lies exactly halfway and
        // rounds to the even digit, 2.2.
        Args counts{printed, formatted};
        cell_set_text(builtin_cell(V_OFS), "/");
        bi_print(counts.a);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.bytes, "n 42\n<  2.2>!echo|4/7\n");
}

TEST_F(Print, FprintfFormatsIntoTheNamedFile) {
    std::string file = path("fmt");
    Args a{Val(file), "%s-%03d|", "id", 7};
    // The result is the length of the formatted text, 7 for "id-007|". Neither OFS nor ORS is
    // added, and the second call continues the open file without truncating it.
    EXPECT_EQ(take_int(bi_fprintf(a.a)), 7);
    Args b{Val(file), "end"};
    EXPECT_EQ(take_int(bi_fprintf(b.a)), 3);
    Args closing{Val(file)};
    bi_close(closing.a);
    EXPECT_EQ(read_file(file), "id-007|end");
}

using PrintDeathTest = Print;

// A bad format is reported before fprintf opens its file.
TEST_F(PrintDeathTest, FprintfChecksTheFormatFirst) {
    std::string file = path("never");
    // The lambda keeps the comma between the braces out of the macro call, where the preprocessor
    // would take it as separating arguments.
    auto bad_format = [&] {
        Args a{Val(file), "%d"};
        bi_fprintf(a.a);
    };
    EXPECT_EXIT(bad_format(), ::testing::ExitedWithCode(4), "Error \\(4170\\)");
    // The call ran in a child process, but the file system is shared, so a file opened there would
    // show up here.
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace orvik
