// The internal-form file, byte for byte: every section for small Utilities
// worked out by hand from the layout, pattern strings whose line number holds
// a byte 17, the utility-file section, an uncreatable file, and a parse and
// rewrite of a written image giving the same bytes.
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>

#include "iform/archive.h"
#include "iform/iform.h"
#include "unit/compiler/helpers.h"

namespace orvik {
namespace {

using namespace testing_support;

const char* kHeaderHex =
    "01 02 03 04 05 06 07 08 09 0a  4f 72 76 69 6b 20 42 69 6e 61 72 79 20 46 69 6c 65"
    "  0a 09 08 07 06 05 04 03 02 01 00\n";

const char* kDefaultActionHex = "02 00 00 00 12 0c 01 00 04 08 00 00 00 00 0f 13 11 11\n";

TEST(InternalForm, BeginActionOnly) {
    fresh_compiler();
    compile("BEGIN { print 1; }");
    std::string expected = std::string(kHeaderHex) +
                           "00 00  00 00\n"                  // string and regex constants
                           "01 00  01 00  11 00\n"           // one BEGIN action of one 17-byte piece
                           "02 00 00 00 12 0c 01 00 08 01 00 00 00 0f 13 11 11\n"
                           "00 00 00 00 00 00 00 00\n"       // NOMATCH, END, INITIAL, FINAL
                           "00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";  // patterns .. files
    EXPECT_EQ(to_hex(internal_form_bytes()), to_hex(hex(expected)));
}

TEST(InternalForm, RangeGroupAndVariableArgumentFunction) {
    fresh_compiler();
    compile("BEGIN { f(1); s = \"hi\"; }\n"
            "/a/,/b/\n"
            "GROUP /c/ { n++; }\n"
            "GROUP /d/\n"
            "GROUP /e/\n"
            "function f(p, ...) { return p; }");
    std::string expected = std::string(kHeaderHex) +
        "01 00  02 00 68 69\n"                                   // "hi"
        "05 00  01 00 61  01 00 62  01 00 63  01 00 64  01 00 65\n"  // regex 6..10
        "01 00  01 00  1b 00\n"                                  // BEGIN: f(1) linked to 13
        "02 01 00 00 12 0d 00 00 14 08 01 00 00 00 15 0f 0a 38 00 19 03 00 00 0f 13 11 11\n"
        "00 00 00 00 00 00 00 00\n"
        "02 00\n"                                                // two pattern entries
        "01 08 00 02 02 00 00 06 06 00 11\n"                     // start /a/
        "01 08 00 02 02 00 00 06 07 00 11\n"                     // stop /b/
        "00  01 00 12 00\n" +                                    // no group; the default action
        kDefaultActionHex +
        "00 00 01  03 00\n"                                      // the group of three members
        "01 00  01 00 09 00 02 03 00 00 06 08 00 11 11\n"
        "01  01 00 0d 00 02 03 00 00 12 0a 39 00 31 0f 13 11 11\n"
        "02 00  01 00 09 00 02 04 00 00 06 09 00 11 11  00\n"    // no action of its own
        "03 00  01 00 09 00 02 05 00 00 06 0a 00 11 11\n"
        "01  01 00 12 00\n" +                                    // the last prints the record
        kDefaultActionHex +
        "00 00\n"                                                // no nested blocks
        "02 00  01 00 73  01 00 6e\n"                            // globals s, n (f removed)
        "01 00  03 00  01 00 70  05 00 76 61 72 67 63  05 00 76 61 72 67 76\n"
        "01 00  01 00 66\n"                                      // function names
        "01 00  00 00 03 00  00 00 00 00  01\n"                  // frame 0, 3 parameters, ...
        "01 00 0f 00 02 06 00 00 12 47 0b 00 00 00 00 0f 13 11 11\n"
        "00 00\n";                                               // no utility files
    EXPECT_EQ(to_hex(internal_form_bytes()), to_hex(hex(expected)));
}

TEST(InternalForm, PatternOnLine17IsWrittenWhole) {
    fresh_compiler();
    compile(std::string(16, '\n') + "/x/ { }");
    Bytes b = internal_form_bytes();
    // Pattern section: count 1, flag 1, length 8, then the marker of line 17.
    Bytes want = hex("01 00  01 08 00 02 11 00 00 06 06 00 11  00  00");
    auto at = std::search(b.begin(), b.end(), want.begin(), want.end());
    EXPECT_NE(at, b.end()) << to_hex(b);
    EXPECT_EQ(pattern_length(g_utility.patterns.at(0).start->data(),
                             g_utility.patterns.at(0).start->size()),
              8u);
}

TEST(InternalForm, UtilityFileSection) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    fresh_compiler();
    std::string path = temp_file("sec15.ov", "BEGIN { }\n");
    // 2000-01-02 03:04:06 UTC.
    struct utimbuf times = {946782246, 946782246};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
    compile_utility_file(path, path, true);
    Bytes b = internal_form_bytes();
    std::string dir = ::testing::TempDir();
    Bytes want = hex("01 00");  // one file
    auto put_string = [&](const std::string& s) {
        want.push_back(static_cast<uint8_t>(s.size()));
        want.push_back(static_cast<uint8_t>(s.size() >> 8));
        want.insert(want.end(), s.begin(), s.end());
    };
    put_string(path);
    put_string("sec15.ov");
    put_string(dir);
    Bytes tail = hex("0a 00 00 00  22 28  83 18  20");  // size 10, date, time, archive
    want.insert(want.end(), tail.begin(), tail.end());
    ASSERT_GE(b.size(), want.size());
    EXPECT_EQ(to_hex(Bytes(b.end() - static_cast<std::ptrdiff_t>(want.size()), b.end())), to_hex(want));
}

TEST(InternalForm, WrittenFileMatchesTheImage) {
    fresh_compiler();
    compile("BEGIN { print 1; }");
    std::string path = ::testing::TempDir() + "written.bin";
    write_internal_form(path);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes got;
    int c;
    while ((c = std::fgetc(f)) != EOF) got.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    EXPECT_EQ(got, internal_form_bytes());
    EXPECT_TRUE(is_internal_form_header(got.data(), got.size()));
    EXPECT_FALSE(is_internal_form_header(got.data(), 37));
}

TEST(InternalForm, FileThatCannotBeCreatedIsError2000) {
    fresh_compiler();
    compile("BEGIN { }");
    EXPECT_EXIT(write_internal_form("/nonexistent-dir/out.bin"), ::testing::ExitedWithCode(2),
                ::testing::Eq(std::string("Error (2000): File Not Found: /nonexistent-dir/out.bin\n"
                                          "Action File: Command_Line\n")));
}

TEST(InternalForm, ParsedImageWritesTheSameBytes) {
    fresh_compiler();
    compile("BEGIN { f(1); s = \"hi\"; x = a ? b : c && d; sub(/r/, \"t\"); }\n"
            "/a/,/b/ { switch (x) { case 1: y; default: z; } }\n"
            "GROUP /c/\nGROUP /d/ { do n++; while (n < 3); }\n"
            "function f(p, q) { local t; for (k in q) t++; return p; }");
    Bytes image = internal_form_bytes();
    Utility u;
    InternalForm f;
    ASSERT_TRUE(parse_internal_form(image, f, u));
    EXPECT_EQ(u.patterns.size(), 2u);
    EXPECT_EQ(u.functions.size(), 1u);
    EXPECT_EQ(f.string_constants, (std::vector<std::string>{"hi", "t"}));
    IformWriter w;
    iform_layout(w, f);
    EXPECT_EQ(to_hex(w.out), to_hex(image));
    // A damaged image is refused: cut short, or with a byte too many.
    Utility u2;
    InternalForm f2;
    EXPECT_FALSE(parse_internal_form(Bytes(image.begin(), image.end() - 1), f2, u2));
    Bytes longer = image;
    longer.push_back(0);
    Utility u3;
    InternalForm f3;
    EXPECT_FALSE(parse_internal_form(longer, f3, u3));
}

}  // namespace
}  // namespace orvik
