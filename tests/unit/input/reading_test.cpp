// The reading built-ins (getline, fgetline, getc, fgetc, srchrecord,
// fsrchrecord, get_FNR) with their results and counters, the search mode of
// the record loop, and standard input with ECHO_INPUT.
#include <fcntl.h>
#include <unistd.h>

#include "fixture.h"
#include "input/handlers.h"

namespace orvik {
namespace {

class ReadingTest : public InputTest {
protected:
    void TearDown() override {
        for (Cell* c : temps_) cell_release(c);
        for (Cell* c : vars_) {
            cell_set_empty(c);
            delete c;
        }
        InputTest::TearDown();
    }
    Cell* str(std::string_view t) {
        Cell* c = cell_new();
        cell_set_text(c, t);
        temps_.push_back(c);
        return c;
    }
    // A user variable: a Cell with an owner name, as the executor passes it.
    Cell* variable() {
        Cell* c = new Cell();
        c->owner = str_static("v");
        c->var_flag = 1;
        vars_.push_back(c);
        return c;
    }
    Cell* call(BuiltinHandler h, std::vector<Cell*> args) {
        std::vector<ValueRef> refs(args.size());
        std::vector<ValueRef*> ptrs;
        for (std::size_t i = 0; i < args.size(); ++i) {
            refs[i].cell = refs[i].base = args[i];
            ptrs.push_back(&refs[i]);
        }
        BuiltinArgs a;
        a.refs = ptrs.data();
        a.count = static_cast<int>(args.size());
        Cell* r = h(a);
        temps_.push_back(r);
        return r;
    }
    int result(BuiltinHandler h, std::vector<Cell*> args) { return cell_to_int(call(h, std::move(args))); }
    static int nr() { return cell_to_int(builtin_cell(V_NR)); }
    static int fnr() { return cell_to_int(builtin_cell(V_FNR)); }

    std::vector<Cell*> temps_, vars_;
};

TEST_F(ReadingTest, GetlineResultsAndCounters) {
    open_input(file("in.txt", "ab\ncd;;efg"));
    EXPECT_EQ(result(bi_getline, {}), 4);  // 1 separator + 2 characters + 1
    EXPECT_EQ(record_text(), "ab");
    EXPECT_EQ(field(1), "ab");
    EXPECT_EQ(nr(), 1);
    EXPECT_EQ(fnr(), 1);
    EXPECT_EQ(var(V_RT), "\n");

    assign(V_RS, ";+");
    Cell* v = variable();
    EXPECT_EQ(result(bi_getline, {v}), 5);  // 2 + 2 + 1
    EXPECT_EQ(text(v), "cd");
    EXPECT_EQ(v->type, VT_STRING);
    EXPECT_EQ(record_text(), "ab");  // $0 untouched
    EXPECT_EQ(nr(), 2);
    EXPECT_EQ(var(V_RT), ";;");

    EXPECT_EQ(result(bi_getline, {}), 4);  // no separator at the end
    EXPECT_EQ(record_text(), "efg");
    EXPECT_EQ(builtin_cell(V_RT)->type, VT_EMPTY);
    EXPECT_EQ(result(bi_getline, {}), 0);
    EXPECT_EQ(result(bi_getline, {v}), 0);
    EXPECT_EQ(nr(), 3);
}

TEST_F(ReadingTest, GetlineIntoSpecialVariablesTakesEffect) {
    open_input(file("in.txt", "a b c\n:\nx:y\n"));
    EXPECT_EQ(result(bi_getline, {}), 7);
    EXPECT_EQ(result(bi_getline, {builtin_cell(V_FS)}), 3);  // FS becomes ":"
    EXPECT_EQ(builtin_cell(V_FS)->type, VT_REGEX);
    EXPECT_EQ(result(bi_getline, {}), 5);
    EXPECT_EQ(fields(), "x|y");
    // getline into a field rebuilds $0.
    open_input(file("in2.txt", "new\n"));
    EXPECT_EQ(result(bi_getline, {field_cell(2)}), 5);
    EXPECT_EQ(record_text(), "x new");
}

TEST_F(ReadingTest, FgetlineLeavesTheCountersAlone) {
    std::string other = file("other.txt", "o1\no2\n");
    open_input(file("in.txt", "m1\n"));
    ASSERT_TRUE(get_record());
    EXPECT_EQ(result(bi_get_FNR, {str(other)}), 0);  // not open yet
    EXPECT_EQ(result(bi_fgetline, {str(other)}), 4);
    EXPECT_EQ(record_text(), "o1");
    Cell* v = variable();
    EXPECT_EQ(result(bi_fgetline, {str(other), v}), 4);
    EXPECT_EQ(text(v), "o2");
    EXPECT_EQ(result(bi_fgetline, {str(other), v}), 0);
    EXPECT_EQ(nr(), 1);
    EXPECT_EQ(fnr(), 1);
    EXPECT_EQ(var(V_RT), "\n");
    EXPECT_EQ(result(bi_get_FNR, {str(other)}), 2);
    EXPECT_EQ(result(bi_get_FNR, {}), 1);
    EXPECT_EQ(result(bi_get_FNR, {str("never-opened")}), 0);
    // A stream read with fgetline and not closed stays open where it is.
    std::string third = file("third.txt", "t1\nt2\n");
    EXPECT_EQ(result(bi_fgetline, {str(third)}), 4);
    EXPECT_EQ(result(bi_fgetline, {str(third)}), 4);
    EXPECT_EQ(record_text(), "t2");
}

TEST_F(ReadingTest, FgetlineOfAMissingFileIsError2000) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(call(bi_fgetline, {str("no-such-file")}), ::testing::ExitedWithCode(2),
                "File Not Found: no-such-file");
    EXPECT_EXIT(call(bi_fgetc, {str(dir_)}), ::testing::ExitedWithCode(2), "File Not Found");
}

TEST_F(ReadingTest, GetcTakesCharactersInOrder) {
    std::string p = file("in.txt", "ab\ncd\nef\n");
    open_input(p);
    std::string got;
    for (int i = 0; i < 4; ++i) {
        Cell* c = call(bi_getc, {});
        EXPECT_EQ(c->type, VT_CHAR);
        got += static_cast<char>(c->v.c);
    }
    EXPECT_EQ(got, "ab\nc");
    // The record loop skips the rest of the record getc entered.
    ASSERT_TRUE(get_record());
    EXPECT_EQ(record_text(), "ef");
    EXPECT_EQ(call(bi_getc, {})->v.c, '\n');
    EXPECT_EQ(call(bi_getc, {})->v.c, 0);  // the end
    close_current_input();

    // getline after getc delivers the rest of the record.
    open_input(p);
    EXPECT_EQ(call(bi_getc, {})->v.c, 'a');
    EXPECT_EQ(result(bi_getline, {}), 3);
    EXPECT_EQ(record_text(), "b");

    std::string f = file("f.txt", "xy");
    EXPECT_EQ(call(bi_fgetc, {str(f)})->v.c, 'x');
    EXPECT_EQ(call(bi_fgetc, {str(f)})->v.c, 'y');
    EXPECT_EQ(call(bi_fgetc, {str(f)})->v.c, 0);
}

TEST_F(ReadingTest, SrchrecordFindsTheRecordHoldingTheMatch) {
    std::string p = file("in.txt", "a\nxabcx\nb\nabc2\nc\n");
    open_input(p);
    update_counters(nullptr);
    EXPECT_EQ(result(bi_srchrecord, {str("abc")}), 7);  // "xabcx" + 1 + 1
    EXPECT_EQ(record_text(), "xabcx");
    EXPECT_EQ(fields(), "xabcx");
    EXPECT_EQ(nr(), 2);  // the record passed over counts
    EXPECT_EQ(fnr(), 2);
    Cell* v = variable();
    EXPECT_EQ(result(bi_srchrecord, {str("abc"), str("\n"), v}), 6);
    EXPECT_EQ(text(v), "abc2");
    EXPECT_EQ(record_text(), "xabcx");
    EXPECT_EQ(result(bi_srchrecord, {str("zzz")}), 0);  // consumes the rest
    EXPECT_EQ(result(bi_getline, {}), 0);
    EXPECT_EQ(fnr(), 4);  // a failed search updates no counter
    EXPECT_EQ(result(bi_get_FNR, {}), 5);

    // fsrchrecord with a separator for this search only.
    std::string q = file("para.txt", "p1\nl2\n\nq1\nneedle\n\nr\n");
    EXPECT_EQ(result(bi_fsrchrecord, {str(q), str("needle"), str("")}), 12);
    EXPECT_EQ(record_text(), "q1\nneedle");
    EXPECT_EQ(nr(), 4);  // fsrchrecord counts nothing in NR
    EXPECT_EQ(result(bi_fgetline, {str(q)}), 3);  // RS again, after the paragraph separator
    EXPECT_EQ(record_text(), "r");
}

TEST_F(ReadingTest, SearchModeDeliversOnlyMatchingRecords) {
    assign_int(V_FILE_SEARCH, 1);
    cell_set_text(builtin_cell(V_FILE_SEARCH_PAT), "abc");
    open_input(file("in.txt", "no\nxxabc\nnone\nabcabc\n"));
    update_counters(nullptr);
    std::vector<std::string> got;
    while (get_record())
        got.push_back(std::string(record_text()) + " " + var(V_MSTART) + " " + var(V_MLENGTH) + " " +
                      var(V_FNR));
    EXPECT_EQ(got, (std::vector<std::string>{"xxabc 3 3 2", "abcabc 1 3 4"}));
}

// What an idle record loop leaves after each of two files: passing over the
// buffered records (skip) must leave exactly what reading every one leaves.
struct IdleRun {
    std::vector<std::string> after_file;
    int loop_turns = 0;
};

TEST_F(ReadingTest, PassingOverBufferedRecordsLeavesWhatReadingEachLeaves) {
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "w" + std::to_string(i) + " x\n";
    static const char nul_bytes[] = "p q\r\nr\0s t\r\n\0\0 u\n";
    const std::string with_nul(nul_bytes, sizeof nul_bytes - 1);
    struct Case {
        const char* name;
        std::string content;
        const char* rs;  // null: the default separator
    };
    const Case cases[] = {
        {"final line feed", "a b\nc d e\nlast one here\n", nullptr},
        {"no final line feed", "x\ny\nlast z", nullptr},
        {"empty file", "", nullptr},
        {"empty records", "\n\n\n", nullptr},
        {"CR LF and NUL bytes", with_nul, nullptr},
        {"many records", many, nullptr},
        {"one-byte RS", "r1;r2 x;;r3 y z;", ";"},
    };
    auto run = [&](const Case& c, std::size_t buffer, bool skip) {
        reset();
        set_input_buffer_size(buffer);
        if (c.rs) assign(V_RS, c.rs);
        IdleRun out;
        for (const char* name : {"one.txt", "two.txt"}) {
            open_input(file(name, c.content));
            update_counters(nullptr);
            while (get_record()) {
                ++out.loop_turns;
                if (skip) skip_buffered_records();
            }
            update_counters(nullptr);
            out.after_file.push_back(var(V_NR) + "|" + var(V_FNR) + "|" + std::to_string(field_count()) +
                                     "|" + std::string(record_text()) + "|" + var(V_RT) + "|" + fields());
            close_current_input();
        }
        return out;
    };
    for (const Case& c : cases) {
        for (std::size_t buffer : {std::size_t{1}, std::size_t{3}, std::size_t{16}, std::size_t{256 * 1024}}) {
            SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
            IdleRun each = run(c, buffer, false);
            IdleRun skipped = run(c, buffer, true);
            EXPECT_EQ(skipped.after_file, each.after_file);
            if (buffer == 256 * 1024 && each.loop_turns > 4) {
                // Per file one turn for the first record, the rest passed over
                // but a last record without a separator, read on its own.
                const char sep = c.rs ? c.rs[0] : '\n';
                EXPECT_EQ(skipped.loop_turns, c.content.back() == sep ? 2 : 4);
            }
        }
    }
}

TEST_F(ReadingTest, PassingOverRecordsLeavesSearchModeAndFixedLengthsAlone) {
    open_input(file("in.txt", "ab\ncd\nef\n"));
    assign_int(V_FILE_SEARCH, 1);
    cell_set_text(builtin_cell(V_FILE_SEARCH_PAT), "d|f");
    ASSERT_TRUE(get_record());
    EXPECT_EQ(record_text(), "cd");
    EXPECT_FALSE(skip_buffered_records());
    EXPECT_EQ(record_text(), "cd");
    assign_int(V_FILE_SEARCH, 0);
    EXPECT_TRUE(skip_buffered_records());
    EXPECT_EQ(record_text(), "ef");
    EXPECT_EQ(var(V_FNR), "3");
    EXPECT_FALSE(skip_buffered_records());  // nothing after the last record
    close_current_input();

    open_input(file("fixed.txt", "abcdefghij\n"));
    assign_int(V_RECLEN, 3);
    ASSERT_TRUE(get_record());
    EXPECT_FALSE(skip_buffered_records());
    EXPECT_EQ(record_text(), "abc");
}

TEST_F(ReadingTest, SpanRecordsLetsAMatchCrossRecordEnds) {
    assign_int(V_FILE_SEARCH, 1);
    assign_int(V_SPAN_RECORDS, 1);
    cell_set_text(builtin_cell(V_FILE_SEARCH_PAT), "c\nd");
    open_input(file("in.txt", "abc\ndef\nxyz\n"));
    update_counters(nullptr);
    ASSERT_TRUE(get_record());
    EXPECT_EQ(record_text(), "abc\ndef");
    EXPECT_EQ(var(V_MSTART), "3");
    EXPECT_EQ(var(V_MLENGTH), "3");
    EXPECT_FALSE(get_record());
}

TEST_F(ReadingTest, RecordSurvivesLaterReadsOfItsStream) {
    // $0 stays in the stream's buffer until it is wanted; reading on from the
    // same stream (with a buffer that must slide and grow) must not change it.
    set_input_buffer_size(2);
    std::string p = file("in.txt", "first line\nsecond record\nthird\n");
    open_input(p);
    ASSERT_TRUE(get_record());
    Cell* v = variable();
    EXPECT_EQ(result(bi_getline, {v}), 15);
    EXPECT_EQ(text(v), "second record");
    EXPECT_EQ(record_text(), "first line");
    EXPECT_EQ(fields(), "first|line");
    EXPECT_EQ(call(bi_getc, {})->v.c, '\n');  // the separator after "second record"
    EXPECT_EQ(call(bi_getc, {})->v.c, 't');
    EXPECT_TRUE(close_input_named(p));  // its buffer is freed
    EXPECT_EQ(record_text(), "first line");
    EXPECT_EQ(record_cell()->type, VT_STRING);

    open_input(file("n.txt", "12 x\n"));
    ASSERT_TRUE(get_record());
    EXPECT_EQ(record_cell()->type, VT_INT_STRING);
    EXPECT_EQ(record_text(), "12 x");
}

TEST_F(ReadingTest, StandardInputWithEcho) {
    // Standard input is the file for this test.
    std::string p = file("stdin.txt", "s1\ns2\ns3\n");
    int saved = dup(0);
    int fd = ::open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    ::close(fd);

    static std::string echoed;
    echoed.clear();
    g_echo_output = [](std::string_view b) { echoed.append(b); };
    // Without a current input getline reads standard input (as in BEGIN).
    EXPECT_EQ(result(bi_getline, {}), 4);
    EXPECT_EQ(record_text(), "s1");
    EXPECT_EQ(nr(), 1);
    EXPECT_EQ(fnr(), 1);
    EXPECT_EQ(echoed, "");
    assign_int(V_ECHO_INPUT, 1);
    open_input("-");
    ASSERT_TRUE(get_record());
    EXPECT_EQ(record_text(), "s2");
    EXPECT_EQ(nr(), 2);  // each record is counted once
    EXPECT_EQ(echoed, "s2\n");
    assign_int(V_ECHO_INPUT, 0);
    ASSERT_TRUE(get_record());
    EXPECT_EQ(echoed, "s2\n");
    EXPECT_FALSE(get_record());
    g_echo_output = nullptr;
    set_current_input(nullptr);
    dup2(saved, 0);
    ::close(saved);
}

}  // namespace
}  // namespace orvik
