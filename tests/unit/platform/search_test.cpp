// Finding files through the search path (its directories trimmed of blanks)
// and reading a whole file in one pass: the lookup never opens a candidate,
// so a FIFO keeps its data for the one read that follows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/search.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

TEST(SearchDirectories, BlanksAroundEachDirectoryAreRemoved) {
    struct Row {
        const char* path;
        std::vector<std::string> dirs;
    };
    const Row rows[] = {
        {"lib", {"lib/"}},
        {"none; lib", {"none/", "lib/"}},
        {" lib ;\tnone\t", {"lib/", "none/"}},
        {"a/;b", {"a/", "b/"}},
        {"; ;\t;lib", {"lib/"}},  // entries of blanks only are no directory
        {"", {}},
        {"my dir ; x", {"my dir/", "x/"}},  // a blank inside a name stays
        {"/abs/path/", {"/abs/path/"}},
    };
    for (const Row& r : rows) EXPECT_EQ(search_directories(r.path), r.dirs) << '"' << r.path << '"';
}

class FindFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("search-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "lib");
        saved_ = fs::current_path();
        fs::current_path(dir_);
        std::ofstream("lib/prog.u") << "BEGIN { }\n";
        std::ofstream("here.u") << "x\n";
    }
    void TearDown() override {
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }
    fs::path dir_, saved_;
};

TEST_F(FindFile, AsWrittenThenAlongTheTrimmedPath) {
    struct Row {
        const char* name;
        const char* path;
        const char* found;
    };
    const Row rows[] = {
        {"here.u", "lib", "here.u"},          // the name as written comes first
        {"prog.u", "none; lib", "lib/prog.u"},
        {"prog.u", "lib\t;none", "lib/prog.u"},
        {"prog.u", " lib/ ", "lib/prog.u"},
        {"prog.u", "none", ""},
        {"prog.u", "", ""},
        {"./prog.u", "lib", ""},  // a name with a directory is not searched
        {"", "lib", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(find_file(r.name, r.path), r.found) << r.name << " along \"" << r.path << '"';
}

TEST_F(FindFile, TheLookupOpensNoCandidate) {
    // Opening a FIFO waits for its writer, and closing it again costs the
    // writer its data: the lookup must only ask. Every open in the two
    // directories is seen through inotify.
    int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(::inotify_add_watch(in, ".", IN_OPEN), 0);
    ASSERT_GE(::inotify_add_watch(in, "lib", IN_OPEN), 0);
    auto opens = [in] {
        char buf[4096];
        int n = 0;
        ssize_t r;
        while ((r = ::read(in, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + r;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->mask & IN_OPEN) ++n;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return n;
    };
    EXPECT_EQ(find_file("here.u", "lib"), "here.u");
    EXPECT_EQ(find_file("prog.u", "none; lib"), "lib/prog.u");
    EXPECT_EQ(find_file("absent.u", "lib"), "");
    EXPECT_EQ(opens(), 0);
    // The one read that follows is seen: the watch works.
    std::string bytes;
    EXPECT_TRUE(read_whole_file("lib/prog.u", bytes));
    EXPECT_EQ(opens(), 1);
    ::close(in);
}

TEST_F(FindFile, AFifoIsReadWhole) {
    ASSERT_EQ(::mkfifo("lib/fifo.u", 0600), 0);
    std::thread writer([] {
        int fd = ::open("lib/fifo.u", O_WRONLY);  // waits for the reader below
        if (fd < 0) return;
        const char text[] = "BEGIN { print 1; }\n";
        (void)!::write(fd, text, sizeof text - 1);
        ::close(fd);
    });
    std::string bytes;
    EXPECT_TRUE(read_whole_file("lib/fifo.u", bytes));
    writer.join();
    EXPECT_EQ(bytes, "BEGIN { print 1; }\n");
}

TEST_F(FindFile, ReadWholeFile) {
    std::string big(200000, 'x');
    big += "\nend\n";
    std::ofstream("big.u", std::ios::binary) << big;
    std::string bytes = "stale";
    EXPECT_TRUE(read_whole_file("big.u", bytes));
    EXPECT_EQ(bytes, big);
    // A pipe's bytes come through one read of the whole stream.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::thread writer([&] {
        for (int i = 0; i < 1000; ++i) (void)!::write(p[1], "0123456789", 10);
        ::close(p[1]);
    });
    EXPECT_TRUE(read_whole_file("/dev/fd/" + std::to_string(p[0]), bytes));
    writer.join();
    ::close(p[0]);
    EXPECT_EQ(bytes.size(), 10000u);
    EXPECT_EQ(bytes.substr(9990), "0123456789");
    // What cannot be read: nothing, and false.
    for (const char* bad : {"missing.u", "lib", ""}) {
        bytes = "stale";
        EXPECT_FALSE(read_whole_file(bad, bytes)) << bad;
        EXPECT_EQ(bytes, "") << bad;
    }
}

}  // namespace
}  // namespace orvik
