// Reading records from files: every kind of record separator, fixed-length
// records, RT, records far longer than the buffer, NUL and high bytes, and
// buffers so small that every record and separator crosses their boundaries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"

namespace orvik {
namespace {

using RecordsTest = InputTest;

using Records = std::vector<std::string>;

// The buffer sizes every separator case is read with.
const std::size_t kSizes[] = {1, 2, 3, 5, 7, 64, 256 * 1024};

// Each row is read once with each size in kSizes. With a buffer of one byte, any separator of two
// or more bytes is split across refills, so the match has to be carried over from one read to the
// next.
TEST_F(RecordsTest, SeparatorsFoundWhateverTheBufferSize) {
    struct Row {
        const char* rs;  // null: the initial RS
        std::string content;
        Records want;  // "record<RT>"
    };
    // With an empty RS exactly two line feeds end a record: in "x\n\n\ny" the third one begins the
    // next record, and a single one at the end of "p2\n" stays in the record with an empty RT. In
    // "xabyaabz" the search must start again at the second 'a' of "aab", giving "ya". For "x|xyz"
    // the longest match wins, so "1xyz2x3" yields RT "xyz" and not "x".
    const Row rows[] = {
        {nullptr, "a\nb\n", {"a<\n>", "b<\n>"}},
        {nullptr, "a\nb", {"a<\n>", "b<>"}},
        {nullptr, "\n\nx\n", {"<\n>", "<\n>", "x<\n>"}},
        {nullptr, "", {}},
        {"", "p1\n\np2\n", {"p1<\n\n>", "p2\n<>"}},
        {"", "x\n\n\ny", {"x<\n\n>", "\ny<>"}},
        {";", "a;b;;c", {"a<;>", "b<;>", "<;>", "c<>"}},
        {";+", "a;;;b;c;;", {"a<;;;>", "b<;>", "c<;;>"}},
        {"\r\n", "a\r\nb\rc\r\n", {"a<\r\n>", "b\rc<\r\n>"}},
        {"ab", "xabyaabz", {"x<ab>", "ya<ab>", "z<>"}},
        {"[0-9]+", "a12b3c", {"a<12>", "b<3>", "c<>"}},
        {"x|xyz", "1xyz2x3", {"1<xyz>", "2<x>", "3<>"}},
    };
    for (const Row& r : rows) {
        for (std::size_t size : kSizes) {
            reset();
            set_input_buffer_size(size);
            // A null rs assigns nothing and leaves the initial RS to be tested, while "" is
            // assigned and selects the blank-line rule, so the two must stay distinct.
            if (r.rs) assign(V_RS, r.rs);
            std::string p = file("in.txt", r.content);
            EXPECT_EQ(records(p), r.want) << "RS '" << (r.rs ? r.rs : "(initial)") << "' buffer " << size;
        }
    }
}

TEST_F(RecordsTest, RecordSeparatorIgnoresCaseUnderIgnorecase) {
    assign(V_RS, "x");
    assign_int(V_IGNORECASE, 1);
    // RT holds the separator as the input spells it: "X" for the first record although RS is "x".
    EXPECT_EQ(records(file("in.txt", "aXbxc")), (Records{"a<X>", "b<x>", "c<>"}));
}

TEST_F(RecordsTest, FixedLengthRecords) {
    for (std::size_t size : kSizes) {
        reset();
        set_input_buffer_size(size);
        // The 25 bytes split into 10, 10 and a short last record of 5. Line feeds are plain data
        // here, and RT is empty for each record because no separator was matched.
        assign_int(V_RECLEN, 10);
        EXPECT_EQ(records(file("in.txt", "0123456789abcdefghij\nABC\n")),
                  (Records{"0123456789<>", "abcdefghij<>", "\nABC\n<>"}))
            << size;
    }
    assign(V_RECLEN, "abc");  // not a number: ignored
    EXPECT_EQ(g_record_length, 10u);
    // Zero turns fixed lengths off again, so RS splits the next file.
    assign_int(V_RECLEN, 0);
    EXPECT_EQ(records(file("in.txt", "ab\ncd")), (Records{"ab<\n>", "cd<>"}));
}

TEST_F(RecordsTest, LongRecordsAreDeliveredWhole) {
    // The first two sizes are far smaller than one record, so it has to be put together from many
    // refills. The last one, 262144 bytes, holds all 200003 bytes of the file at once.
    std::string longrec(100000, 'x');
    longrec[50000] = ' ';
    for (std::size_t size : {std::size_t{16}, std::size_t{4096}, std::size_t{256 * 1024}}) {
        reset();
        set_input_buffer_size(size);
        EXPECT_EQ(records(file("in.txt", longrec + "\ny\n" + longrec)),
                  (Records{longrec + "<\n>", "y<\n>", longrec + "<>"}));
    }
    set_input_buffer_size(16);
    assign(V_RS, ";+");  // a run of separators longer than the buffer is one separator
    std::string run(5000, ';');
    // RT must carry all 5000 semicolons. Ending the match at a buffer boundary would give several
    // short separators with empty records between them.
    EXPECT_EQ(records(file("in.txt", "a" + run + "b")), (Records{"a<" + run + ">", "b<>"}));
}

TEST_F(RecordsTest, NulAndHighBytesTravelUnchanged) {
    // The explicit lengths are needed because a string built from a plain literal stops at its
    // first NUL. The content is 9 bytes: a record of 3, its line feed, a record of 4 and its line
    // feed.
    std::string content("a\0b\nc\xff\x80\0\n", 9);
    for (std::size_t size : kSizes) {
        set_input_buffer_size(size);
        Records got = records(file("in.txt", content));
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], std::string("a\0b<\n>", 6));
        EXPECT_EQ(got[1], std::string("c\xff\x80\0<\n>", 7));
    }
    // The view has length 1. Without the length it would be an empty RS, which means blank-line
    // separation.
    assign(V_RS, std::string_view("\0", 1));  // a NUL byte as the separator
    EXPECT_EQ(records(file("in.txt", std::string("x\0y", 3))),
              (Records{std::string("x<\0>", 4), "y<>"}));
    // Field splitting has to go by length too: the 5 bytes split at the space, and the first field
    // keeps its NUL.
    set_record(std::string("p\0q r", 5));
    EXPECT_EQ(field(1), std::string("p\0q", 3));
}

TEST_F(RecordsTest, RecordTerminatorTypes) {
    open_input(file("in.txt", "a\nb;;c"));
    ASSERT_TRUE(get_record());
    // The type of RT depends on what ended the record: a one-character separator gives a
    // character, the run ";;" matched by an expression gives a string, and the end of the input
    // gives an empty value.
    EXPECT_EQ(builtin_cell(V_RT)->type, VT_CHAR);
    // A new RS applies from the next read, even in the middle of an open file.
    assign(V_RS, ";+");
    ASSERT_TRUE(get_record());
    EXPECT_EQ(record_text(), "b");
    EXPECT_EQ(builtin_cell(V_RT)->type, VT_STRING);
    EXPECT_EQ(var(V_RT), ";;");
    ASSERT_TRUE(get_record());
    EXPECT_EQ(builtin_cell(V_RT)->type, VT_EMPTY);
    EXPECT_FALSE(get_record());
    EXPECT_FALSE(get_record());  // reading again at the end stays at the end
}

TEST_F(RecordsTest, CountersAndAssignmentsToNR) {
    std::string a = file("a.txt", "1\n2\n3\n");
    std::string b = file("b.txt", "x\ny\n");
    open_input(a);
    update_counters(nullptr);
    ASSERT_TRUE(get_record());
    ASSERT_TRUE(get_record());
    EXPECT_EQ(cell_to_int(builtin_cell(V_NR)), 2);
    EXPECT_EQ(cell_to_int(builtin_cell(V_FNR)), 2);
    // The assigned value is visible only until the next record is read; that read stores 3, not
    // 101.
    cell_set_int(builtin_cell(V_NR), 100);
    EXPECT_EQ(cell_to_int(builtin_cell(V_NR)), 100);
    ASSERT_TRUE(get_record());
    EXPECT_EQ(cell_to_int(builtin_cell(V_NR)), 3);  // the true count again
    update_counters(nullptr);
    close_current_input();
    open_input(b);
    update_counters(nullptr);
    EXPECT_EQ(cell_to_int(builtin_cell(V_FNR)), 3);  // until the first record
    // The first record of the second file sets FNR back to 1, while NR goes on from 3 to 4.
    ASSERT_TRUE(get_record());
    EXPECT_EQ(cell_to_int(builtin_cell(V_FNR)), 1);
    EXPECT_EQ(cell_to_int(builtin_cell(V_NR)), 4);
    EXPECT_EQ(cell_to_int(builtin_cell(V_CYCLE_COUNT)), 1);
    uint32_t count = 0;
    // The count starts at 0 and must come back as 1, so it follows the current file like FNR and
    // not the total in NR.
    ASSERT_TRUE(current_record_count(count));
    EXPECT_EQ(count, 1u);
}

TEST_F(RecordsTest, AssigningFilenameSwitchesTheInput) {
    std::string a = file("a.txt", "a1\na2\n");
    std::string b = file("b.txt", "b1\nb2\n");
    open_input(a);
    update_counters(nullptr);
    ASSERT_TRUE(get_record());
    assign(V_FILENAME, b);
    // The switch takes effect at this read. FNR belongs to each stream and NR to the whole run: a1
    // is NR 1, b1 is FNR 1 and NR 2, and a2 is FNR 2 and NR 3.
    ASSERT_TRUE(get_record());
    EXPECT_EQ(record_text(), "b1");
    EXPECT_EQ(cell_to_int(builtin_cell(V_FNR)), 1);
    EXPECT_EQ(cell_to_int(builtin_cell(V_NR)), 2);
    // The first stream stayed open where it was.
    assign(V_FILENAME, a);
    ASSERT_TRUE(get_record());
    EXPECT_EQ(record_text(), "a2");
    EXPECT_EQ(cell_to_int(builtin_cell(V_FNR)), 2);
    EXPECT_EQ(cell_to_int(builtin_cell(V_NR)), 3);
}

TEST_F(RecordsTest, OpeningSetsFilenameAndFileVariables) {
    std::string p = file("data.txt", "hello\n");
    open_input(p);
    EXPECT_EQ(var(V_FILENAME), p);
    EXPECT_EQ(builtin_cell(V_FILENAME)->type, VT_STRING);
    EXPECT_EQ(var(V_FILEPATH), dir_ + "/");
    EXPECT_EQ(cell_to_int(builtin_cell(V_FILESIZE)), 6);
    EXPECT_NE(cell_to_int(builtin_cell(V_FILEDATE)), 0);
    EXPECT_EQ(var(V_FILECDATE), var(V_FILEDATE));
    EXPECT_EQ(var(V_FILEATIME), var(V_FILETIME));
    EXPECT_EQ(var(V_FILEATTR).substr(0, 1), "a");
    close_current_input();
    EXPECT_EQ(var(V_FILENAME), "");

    // A name without a directory is looked up in the current directory, then
    // through Orvik_Path; FILEPATH is where it was found.
    std::filesystem::create_directory(dir_ + "/lib");
    file("lib/found.txt", "z\n");
    // Entries are separated by semicolons, and a directory that does not exist is passed over.
    // FILEPATH gains a final slash that the entry lacks.
    cell_set_text(builtin_cell(V_ORVIK_PATH), "/nonexistent;" + dir_ + "/lib");
    open_input("found.txt");
    EXPECT_EQ(var(V_FILEPATH), dir_ + "/lib/");
    ASSERT_TRUE(get_record());
    EXPECT_EQ(record_text(), "z");
    close_current_input();
    cell_set_empty(builtin_cell(V_ORVIK_PATH));

    // While compiling only FILENAME is set.
    g_input_compile_phase = true;
    open_input(p);
    g_input_compile_phase = false;
    EXPECT_EQ(var(V_FILENAME), p);
    EXPECT_EQ(cell_to_int(builtin_cell(V_FILESIZE)), 0);
    close_current_input();

    open_input("-");
    EXPECT_EQ(var(V_FILENAME), "stdin");
    EXPECT_EQ(var(V_FILEPATH), "");
    // Standard input is detached here and not closed.
    set_current_input(nullptr);
}

TEST_F(RecordsTest, TheSameFileNamedTwiceIsReadTwice) {
    std::string p = file("in.txt", "r1\nr2\n");
    EXPECT_EQ(records(p), (Records{"r1<\n>", "r2<\n>"}));
    // The second pass must start at the first byte again; a stream left at its end would give no
    // records.
    EXPECT_EQ(records(p), (Records{"r1<\n>", "r2<\n>"}));
}

TEST_F(RecordsTest, ClosingTheCurrentInputByNameEndsIt) {
    std::string p = file("in.txt", "r1\nr2\n");
    open_input(p);
    ASSERT_TRUE(get_record());
    EXPECT_TRUE(close_input_named(p));
    // Reading after the close reports the end of input and is not an error. A second close by the
    // same name finds nothing.
    EXPECT_FALSE(get_record());
    EXPECT_FALSE(close_input_named(p));
    EXPECT_TRUE(close_input_named("stdin"));  // found, never closed
}

TEST_F(RecordsTest, BadInputNamesAreError2000) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // In the "threadsafe" style each death test runs this test again in a new process, so the
    // setup must bear being repeated.
    std::filesystem::create_directory(dir_ + "/sub");
    std::string unreadable = file("secret.txt", "x");
    chmod(unreadable.c_str(), 0);
    EXPECT_EXIT(open_input(dir_ + "/missing.txt"), ::testing::ExitedWithCode(2),
                "Error \\(2000\\): File Not Found: .*missing.txt");
    EXPECT_EXIT(open_input(dir_ + "/sub"), ::testing::ExitedWithCode(2), "File Not Found: .*sub");
    EXPECT_EXIT(open_input(dir_ + "/sub/"), ::testing::ExitedWithCode(2), "File Not Found");
    if (geteuid() != 0) {  // root reads anything
        EXPECT_EXIT(open_input(unreadable), ::testing::ExitedWithCode(2), "File Not Found");
    }
}

TEST_F(RecordsTest, UtilitySourcesAreReadLineByLine) {
    std::string p = file("prog.ov", "BEGIN {\n  x = 1\n}");
    assign(V_RS, ";");  // sources always end lines with a line feed
    InputStream* s = open_source(p);
    EXPECT_EQ(var(V_FILENAME), p);
    std::string line;
    std::vector<std::string> lines;
    while (read_source_line(s, line)) lines.push_back(line);
    close_source(s);
    // The last line has no line feed and is still delivered.
    EXPECT_EQ(lines, (std::vector<std::string>{"BEGIN {", "  x = 1", "}"}));
    EXPECT_EQ(current_input(), nullptr);
}

}  // namespace
}  // namespace orvik
