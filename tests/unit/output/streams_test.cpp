// Output streams: files opened on first use and truncated, append, close and
// reopen, close of names that are not open, the devices, the order of bytes
// when several streams reach one destination, and write errors that must end
// the run with error 2050.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/diag.h"
#include "output/output.h"
#include "test_values.h"
#include "values/vars.h"

namespace orvik {
namespace {

using test::Args;
using test::take_int;
using test::Val;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

int fprint(const std::string& name, std::vector<Val> values) {
    values.insert(values.begin(), Val(name));
    Args a(values);
    return take_int(bi_fprint(a.a));
}
// Starts the output library afresh (in a death test's child) and makes a pipe
// whose reader is gone; returns the descriptor that writes it.
int restart_with_closed_pipe() {
    finish_output();
    output_init();
    int p[2];
    if (::pipe(p) != 0) std::exit(9);
    ::close(p[0]);
    return p[1];
}
int close_name(const std::string& name) {
    Args a{Val(name)};
    return take_int(bi_close(a.a));
}
int append_name(const std::string& name) {
    Args a{Val(name)};
    return take_int(bi_append(a.a));
}

class Streams : public ::testing::Test {
protected:
    void SetUp() override {
        init_variables();
        output_init();
        dir_ = std::filesystem::temp_directory_path() /
               ("orvik-streams-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        finish_output();
        g_close_input = nullptr;
        std::filesystem::remove_all(dir_);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(Streams, FirstUseTruncatesAndLaterWritesFollow) {
    std::string f = path("out");
    write_file(f, "old contents\n");
    fprint(f, {"one"});
    fprint(f, {"two"});
    EXPECT_EQ(close_name(f), 1);
    EXPECT_EQ(read_file(f), "one\ntwo\n");
    // A closed name opens anew, truncating again.
    fprint(f, {"three"});
    EXPECT_EQ(close_name(f), 1);
    EXPECT_EQ(read_file(f), "three\n");
}

TEST_F(Streams, AppendBeforeFirstWriteAddsToTheEnd) {
    std::string f = path("log");
    write_file(f, "old\n");
    EXPECT_EQ(append_name(f), 1);
    fprint(f, {"new"});
    close_name(f);
    EXPECT_EQ(read_file(f), "old\nnew\n");
    // append after the stream is open changes nothing.
    fprint(f, {"a"});
    EXPECT_EQ(append_name(f), 1);
    fprint(f, {"b"});
    close_name(f);
    EXPECT_EQ(read_file(f), "a\nb\n");
    // append alone creates the file and writes nothing.
    std::string g = path("fresh");
    EXPECT_EQ(append_name(g), 1);
    close_name(g);
    EXPECT_TRUE(std::filesystem::exists(g));
    EXPECT_EQ(read_file(g), "");
}

TEST_F(Streams, NamesAreComparedByteForByte) {
    std::string a = path("x.txt");
    std::string b = path("X.txt");
    std::string c = path("x.txt") + std::string("\0z", 2);
    fprint(a, {"lower"});
    fprint(b, {"upper"});
    EXPECT_NE(find_output(a), find_output(b));
    EXPECT_EQ(find_output(c), nullptr);
    close_name(a);
    close_name(b);
    EXPECT_EQ(read_file(a), "lower\n");
    EXPECT_EQ(read_file(b), "upper\n");
}

TEST_F(Streams, ListHoldsDevicesThenFilesInOpeningOrder) {
    fprint(path("second"), {1});
    fprint(path("first"), {1});
    std::vector<std::string> names;
    for (OutputStream* s = output_list(); s; s = s->next) names.push_back(s->name);
    EXPECT_EQ(names, (std::vector<std::string>{"stdaux", "stdprn", "stdout", "stderr", path("second"),
                                                path("first")}));
}

TEST_F(Streams, BlocksLargerThanTheBufferStayInOrder) {
    std::string f = path("big");
    std::string big(3 * kOutputBufferSize + 17, 'b');
    big[5] = '\0';
    std::string expected;
    for (int k = 0; k < 3; ++k) {
        fprint(f, {std::string(1000, char('0' + k))});
        expected += std::string(1000, char('0' + k)) + "\n";
        fprint(f, {big});
        expected += big + "\n";
    }
    // Pieces of many sizes cross every growth step and flush of the buffer.
    for (int k = 0; k < 300; ++k) {
        std::string piece(static_cast<std::size_t>(k * 397 % 9000), char('a' + k % 26));
        fprint(f, {piece});
        expected += piece + "\n";
    }
    close_name(f);
    EXPECT_EQ(read_file(f), expected);
}

TEST(OutputBudget, ShareOfTheBudgetPerStream) {
    const std::pair<std::size_t, std::size_t> cases[] = {
        {0, kOutputBufferSize}, {1, kOutputBufferSize}, {4, kOutputBufferSize},
        {8, kOutputBufferBudget / 8}, {16, kOutputBufferBudget / 16},
        {64, kFirstBufferSize},   {100000, kFirstBufferSize},
    };
    for (auto [streams, limit] : cases) EXPECT_EQ(output_buffer_limit(streams), limit) << streams;
}

// Many open files each keep a small buffer; the bytes still arrive whole and
// in order, and a lone stream grows back to the full size.
TEST_F(Streams, ManyOpenFilesShareTheBufferBudget) {
    const std::string first = path("f0");
    std::string expected_first;
    auto write_first = [&](int lines) {
        for (int k = 0; k < lines; ++k) {
            std::string piece(999, char('a' + k % 26));
            fprint(first, {piece});
            expected_first += piece + "\n";
        }
    };
    write_first(200);
    EXPECT_EQ(find_output(first)->cap, kOutputBufferSize);
    std::vector<std::string> others;
    for (int k = 1; k < 100; ++k) others.push_back(path(("f" + std::to_string(k)).c_str()));
    for (int round = 0; round < 30; ++round)
        for (const std::string& o : others) fprint(o, {std::string(300, char('A' + round % 26))});
    write_first(200);
    for (OutputStream* s = find_output(first); s; s = s->next) EXPECT_LE(s->cap, kFirstBufferSize) << s->name;
    for (const std::string& o : others) close_name(o);
    write_first(200);
    EXPECT_EQ(find_output(first)->cap, kOutputBufferSize);
    close_name(first);
    EXPECT_EQ(read_file(first), expected_first);
    std::string expected_other;
    for (int round = 0; round < 30; ++round) expected_other += std::string(300, char('A' + round % 26)) + "\n";
    for (const std::string& o : others) EXPECT_EQ(read_file(o), expected_other) << o;
}

bool fake_close_input(std::string_view name) { return name == "input.txt"; }

TEST_F(Streams, CloseOfNamesThatAreNotOpenWarnsAndGoesOn) {
    g_close_input = fake_close_input;
    testing::internal::CaptureStderr();
    EXPECT_EQ(close_name("input.txt"), 1);  // an input stream
    EXPECT_EQ(close_name("nosuch"), 0);
    EXPECT_EQ(close_name("stdout"), 1);  // devices are never closed
    EXPECT_EQ(close_name("stdprn"), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Error (10): Warning, Attempt To Close File Not Open: nosuch\n"
              "Action File: Command_Line\n");
    EXPECT_NE(find_output("stdout"), nullptr);
}

TEST_F(Streams, DeviceOutputAfterCloseStillWorks) {
    test::ChildRun run = test::run_child([] {
        Args p{"before"};
        bi_print(p.a);
        Args c{"stdout"};
        take_int(bi_close(c.a));
        Args q{"after"};
        bi_print(q.a);
        fprint("stdout", {"named"});
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.bytes, "before\nafter\nnamed\n");
}

// Standard output and standard error on one pipe: buffered standard output
// goes out before anything reaches standard error, whoever writes it.
TEST_F(Streams, StandardOutputAndErrorKeepTheirOrder) {
    test::ChildRun run = test::run_child([] {
        Args o1{"out1"};
        bi_print(o1.a);
        fprint("stderr", {"err1"});
        Args o2{"out2"};
        bi_print(o2.a);
        report_error(10, "x");  // a warning written by the error reporter
        Args o3{"out3"};
        bi_print(o3.a);
        fprint("stdprn", {"prn"});  // without ORVIK_STDPRN: standard error
        Args o4{"out4"};
        bi_print(o4.a);
        flush_all_output();
        if (::write(1, "raw\n", 4) != 4) ::_exit(9);  // as a command run by system would
        Args o5{"out5"};
        bi_print(o5.a);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.bytes,
              "out1\nerr1\nout2\n"
              "Error (10): Warning, Attempt To Close File Not Open: x\nAction File: Command_Line\n"
              "out3\nprn\nout4\nraw\nout5\n");
}

// Output to a pipe is buffered (not written per print) until a flush moment.
TEST_F(Streams, PipeOutputIsBufferedUntilAFlushMoment) {
    test::ChildRun run = test::run_child([] {
        Args p{"printed"};
        bi_print(p.a);
        if (::write(1, "direct\n", 7) != 7) ::_exit(9);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.bytes, "direct\nprinted\n");
}

// On a terminal every print reaches the device at once.
TEST_F(Streams, TerminalOutputIsFlushedAfterEveryPrint) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::string slave_name = ::ptsname(master);
    pid_t pid = ::fork();
    if (pid == 0) {
        finish_output();
        int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) ::_exit(9);
        struct termios t;
        ::tcgetattr(slave, &t);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // bytes as written
        ::tcsetattr(slave, TCSANOW, &t);
        ::dup2(slave, 1);
        Args p{"printed"};
        bi_print(p.a);
        Args f{"%d", 5};
        bi_printf(f.a);
        Args c{Val::chr('!')};
        cell_release(bi_putc(c.a));
        if (::write(1, "direct", 6) != 6) ::_exit(9);
        ::_exit(0);  // no flush at exit: only what was flushed at once arrives
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    std::string bytes;
    char buf[256];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) {
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() >= 16) break;
    }
    ::close(master);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(bytes, "printed\n5!direct");
}

// Two streams that reach the same pipe (standard output, and a file name that
// leads to it) keep the order of the calls.
TEST_F(Streams, StreamsSharingADestinationKeepCallOrder) {
    test::ChildRun run = test::run_child([] {
        std::string other = "/proc/self/fd/1";
        for (int k = 0; k < 3; ++k) {
            Args p{"s", k};
            bi_print(p.a);
            fprint(other, {"f", k});
        }
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.bytes, "s 0\nf 0\ns 1\nf 1\ns 2\nf 2\n");
}

TEST_F(Streams, InputSideFlushesByFileName) {
    std::string f = path("shared");
    fprint(f, {"pending"});
    EXPECT_EQ(read_file(f), "");  // still in the buffer
    flush_output_for_file(f);
    EXPECT_EQ(read_file(f), "pending\n");
    fprint(f, {"more"});
    int fd = ::open(f.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    flush_output_for_fd(fd);
    ::close(fd);
    EXPECT_EQ(read_file(f), "pending\nmore\n");
}

// A look that finds nothing buffered lets later looks skip the walk; bytes
// that arrive afterwards, into an empty buffer or one flushed since, must
// still go out when their file is named.
TEST_F(Streams, InputSideFlushesBytesThatArriveAfterANothingPendingLook) {
    std::string f = path("later");
    flush_output_for_file(f);  // nothing buffered anywhere
    fprint(f, {"first"});
    EXPECT_EQ(read_file(f), "");
    flush_output_for_file(f);
    EXPECT_EQ(read_file(f), "first\n");
    flush_output_for_file(f);  // nothing buffered again
    fprint(f, {"second"});
    flush_output_for_file(path("other"));
    EXPECT_EQ(read_file(f), "first\n");
    flush_output_for_file(f);
    EXPECT_EQ(read_file(f), "first\nsecond\n");
}

TEST_F(Streams, StdprnWritesToTheFileItsVariableNames) {
    std::string f = path("printer");
    ::setenv("ORVIK_STDPRN", f.c_str(), 1);
    fprint("stdprn", {"to the printer"});
    finish_output();
    ::unsetenv("ORVIK_STDPRN");
    EXPECT_EQ(read_file(f), "to the printer\n");
}

// A name without a directory that cannot be opened here is looked for in the
// directories of Orvik_Path.
TEST_F(Streams, OpenFallsBackToTheSearchPath) {
    std::filesystem::create_directories(dir_ / "here" / "out.txt");  // a directory: not writable as a file
    std::filesystem::create_directories(dir_ / "alt");
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir_ / "here");
    cell_set_text(builtin_cell(V_ORVIK_PATH), " " + (dir_ / "nowhere").string() + " ; " + (dir_ / "alt").string());
    fprint("out.txt", {"found"});
    close_name("out.txt");
    std::filesystem::current_path(saved);
    cell_set_empty(builtin_cell(V_ORVIK_PATH));
    EXPECT_EQ(read_file((dir_ / "alt" / "out.txt").string()), "found\n");
}

using StreamsDeathTest = Streams;

TEST_F(StreamsDeathTest, FileThatCannotBeOpenedIsError2000) {
    std::string f = path("no/such/dir/out");
    EXPECT_EXIT(fprint(f, {"x"}), ::testing::ExitedWithCode(2), "Error \\(2000\\): File Not Found: " + f);
}

TEST_F(StreamsDeathTest, WriteErrorsEndTheRunWith2050) {
    // A full device, found when the stream is closed.
    EXPECT_EXIT(
        {
            fprint("/dev/full", {"x"});
            close_name("/dev/full");
        },
        ::testing::ExitedWithCode(2), "Error \\(2050\\): Unable To Write File: /dev/full");
    // Standard output on a full device, found at the end of the run, whether
    // the run ends through exit_program or a normal exit.
    EXPECT_EXIT(
        {
            finish_output();
            output_init();
            int fd = ::open("/dev/full", O_WRONLY);
            ::dup2(fd, 1);
            Args p{"lost"};
            bi_print(p.a);
            exit_program(0);
        },
        ::testing::ExitedWithCode(2), "Error \\(2050\\): Unable To Write File: stdout");
    EXPECT_EXIT(
        {
            finish_output();
            output_init();
            int fd = ::open("/dev/full", O_WRONLY);
            ::dup2(fd, 1);
            Args p{"lost"};
            bi_print(p.a);
            std::exit(0);
        },
        ::testing::ExitedWithCode(2), "Unable To Write File: stdout");
    // Standard output's pipe whose reader is gone ends the run as SIGPIPE
    // does, quietly, after the other streams are written: at the end of the
    // run, and at the first write after a flush found it closed.
    for (bool write_after : {false, true}) {
        std::string kept = path(write_after ? "kept-after" : "kept-end");
        EXPECT_EXIT(
            {
                ::dup2(restart_with_closed_pipe(), 1);
                Args a{"lost"};
                bi_print(a.a);
                fprint(kept, {"kept"});
                flush_all_output();
                if (write_after) {
                    Args b{"ends the run"};
                    bi_print(b.a);
                    fprint(kept, {"never"});
                }
                std::exit(0);
            },
            ::testing::KilledBySignal(SIGPIPE), "^$");
        EXPECT_EQ(read_file(kept), "kept\n");
    }
    // Any other pipe whose reader is gone is a lost write.
    EXPECT_EXIT(
        {
            fprint("/dev/fd/" + std::to_string(restart_with_closed_pipe()), {"lost"});
            flush_all_output();
            std::exit(0);
        },
        ::testing::ExitedWithCode(2), "Unable To Write File: /dev/fd/[0-9]+");
    // A closed standard output.
    EXPECT_EXIT(
        {
            finish_output();
            ::close(1);
            output_init();
            fprint(path("file"), {"goes to the file"});
            Args a{"lost"};
            bi_print(a.a);
            exit_program(0);
        },
        ::testing::ExitedWithCode(2), "Unable To Write File: stdout");
}

}  // namespace
}  // namespace orvik
