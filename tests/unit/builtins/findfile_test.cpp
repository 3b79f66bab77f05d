// findfile over a directory made for the test: which entries a search lists
// (plain files; directories and hidden names only when asked), the attribute
// filter, the FILE_SORT orders, the packed dates, a[0], the 500-entry cap and
// the argument errors; and the letter and key parsers on their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "builtins/findfile.h"
#include "platform/fileinfo.h"
#include "substitute_fixture.h"

namespace orvik {
namespace {

using namespace test;

// A local-time moment as a time_t.
std::time_t local(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime work out whether daylight saving time applies at that moment.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class Findfile : public MatchingTest {
protected:
    void SetUp() override {
        MatchingTest::SetUp();
        char tmpl[] = "/tmp/orvik-findfile-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // The resolved path is kept because /tmp may be a symbolic link, and a search of the
        // current directory reports its path with links resolved.
        char real[PATH_MAX];
        ASSERT_NE(::realpath(tmpl, real), nullptr);
        dir_ = real;
        // name, size, write time
        file("a.dat", 10, local(2001, 2, 3, 4, 5, 6));
        file("b.txt", 3, local(1999, 12, 31, 23, 59, 58));
        file("c", 1, local(2010, 6, 15, 12, 0, 0));
        file("ro.txt", 7, local(1975, 1, 1, 0, 0, 0));  // before 1980: no date
        file(".hidden", 2, local(2005, 5, 5, 5, 5, 5));
        ::chmod((dir_ + "/ro.txt").c_str(), 0444);
        ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((dir_ + "/.hdir").c_str(), 0755), 0);
        ASSERT_EQ(::mkfifo((dir_ + "/pipe").c_str(), 0644), 0);  // no attribute bit at all
        list_ = named("list", E());
        cell_set_empty(builtin_cell(V_FILE_SORT));
    }
    void TearDown() override {
        cell_set_empty(builtin_cell(V_FILE_SORT));
        MatchingTest::TearDown();
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    void file(const std::string& name, std::size_t size, std::time_t when) {
        std::string path = dir_ + "/" + name;
        // The temporary stream is closed at the end of this statement, before utimes runs; a later
        // flush would replace the write time. Access and write time are set alike, so adate and
        // atime can be compared with wdate and wtime.
        std::ofstream(path) << std::string(size, 'x');
        struct timeval tv[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimes(path.c_str(), tv), 0);
    }

    // findfile(list, pattern [, attributes]) and the names it listed.
    std::vector<std::string> find(const std::string& pattern, const char* attributes = nullptr) {
        std::vector<Arg> args{Var(list_), V(S(pattern))};
        // A null pointer leaves the argument out, which differs from passing an empty one: the
        // first lists the plain entries, the second lists nothing.
        if (attributes) args.push_back(V(S(attributes)));
        int32_t n = call_int(bi_findfile, args);
        std::vector<std::string> names;
        for (int32_t i = 1; i <= n; ++i) names.push_back(field(i, "name"));
        // Tests call this repeatedly on the same list_, so an element past n would be left over
        // from a longer listing.
        EXPECT_FALSE(has(n + 1, "name")) << "only the listed entries are stored";
        return names;
    }
    Cell* element(int32_t i, const char* key) {
        Cell ki, kk;
        ki.type = VT_INT;
        ki.v.i = i;
        kk.type = VT_STRING;
        kk.v.s = str_static(key);
        const Cell* subs[2] = {&ki, &kk};
        return array_lookup(list_, subs, 2);
    }
    bool has(int32_t i, const char* key) { return element(i, key) != nullptr; }
    std::string field(int32_t i, const char* key) {
        Cell* c = element(i, key);
        return c ? text_of(c) : "<absent>";
    }
    int32_t number(int32_t i, const char* key) {
        Cell* c = element(i, key);
        EXPECT_TRUE(c && c->type == VT_INT) << key;
        return c ? cell_to_int(c) : -1;
    }
    std::string zero() { return text_of(array_element_int(list_, 0)); }

    std::string dir_;
    Cell* list_ = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(Findfile, ListsPlainEntriesAndOnlyAskedForDirectoriesAndHiddenNames) {
    const std::string all = dir_ + "/*.*";
    // An entry is listed when it has at least one requested attribute, but a hidden one needs h
    // and a directory needs d. So .hdir, being both, appears for neither d nor h alone, only for
    // dh. The letter a drops the fifo, which has no bit, and z asks for just such entries. Unknown
    // letters and an empty argument request nothing.
    struct Row {
        const char* attributes;  // null: no attribute argument
        Names names;
    } rows[] = {
        {nullptr, {"a.dat", "b.txt", "c", "pipe", "ro.txt"}},
        {"d", {"sub"}},
        {"D", {"sub"}},
        {"h", {".hidden"}},
        {"dh", {".hdir", ".hidden", "sub"}},
        {"a", {"a.dat", "b.txt", "c", "ro.txt"}},
        {"z", {"pipe"}},
        {"zd", {"pipe"}},  // z ends the letters
        {"q", {}},
        {"", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.attributes ? r.attributes : "(none)");
        EXPECT_EQ(find(all, r.attributes), r.names);
        EXPECT_EQ(zero(), dir_);
    }
}

TEST_F(Findfile, WildCardsApplyToTheName) {
    // The pattern ?.* needs exactly one character before the dot, so neither c nor ro.txt fits.
    // Names starting with a dot stay out even of *, because no attributes are passed.
    struct Row {
        std::string pattern;
        Names names;
    } rows[] = {
        {"*.txt", {"b.txt", "ro.txt"}},
        {"?.*", {"a.dat", "b.txt"}},  // only *.* itself matches names without a dot
        {"*", {"a.dat", "b.txt", "c", "pipe", "ro.txt"}},
        {"[ab]*", {"a.dat", "b.txt"}},
        {"c", {"c"}},
        {"nothing*", {}},
        {"", {"a.dat", "b.txt", "c", "pipe", "ro.txt"}},  // a directory alone: all of it
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pattern);
        EXPECT_EQ(find(dir_ + "/" + r.pattern), r.names);
        EXPECT_EQ(zero(), dir_);
    }
    EXPECT_EQ(find(dir_ + "//*.txt"), (Names{"b.txt", "ro.txt"}));
    EXPECT_EQ(zero(), dir_);
    EXPECT_EQ(find(dir_ + "/missing/*.*"), Names{});
    EXPECT_EQ(zero(), dir_ + "/missing");
}

TEST_F(Findfile, EntriesCarrySizeDatesAndAttributes) {
    ASSERT_EQ(find(dir_ + "/*.*"), (Names{"a.dat", "b.txt", "c", "pipe", "ro.txt"}));
    EXPECT_EQ(number(1, "size"), 10);
    EXPECT_EQ(number(2, "size"), 3);
    // 2001-02-03 04:05:06 local time.
    EXPECT_EQ(number(1, "wdate"), (21 << 9) | (2 << 5) | 3);
    // Seconds are stored halved: 04:05:06 becomes 8192 + 160 + 3 = 8355, and the 58 seconds of
    // b.txt become 29. In the date word the year counts from 1980, so 2001 is 21 and 1999 is 19.
    EXPECT_EQ(number(1, "wtime"), (4 << 11) | (5 << 5) | 3);
    EXPECT_EQ(number(2, "wdate"), (19 << 9) | (12 << 5) | 31);
    EXPECT_EQ(number(2, "wtime"), (23 << 11) | (59 << 5) | 29);
    // All three pairs carry the write time. utimes cannot set a file's change time, so a cdate
    // taken from that would show the present and fail.
    for (const char* k : {"cdate", "adate"}) EXPECT_EQ(number(1, k), number(1, "wdate"));
    for (const char* k : {"ctime", "atime"}) EXPECT_EQ(number(1, k), number(1, "wtime"));
    EXPECT_EQ(number(5, "wdate"), 0);  // 1975
    EXPECT_EQ(number(5, "wtime"), 0);
    EXPECT_EQ(field(1, "attr"), "a");
    EXPECT_EQ(field(4, "attr"), "");
    // The superuser may write any file, so only others see ro.txt as read-only.
    EXPECT_EQ(field(5, "attr"), ::geteuid() == 0 ? "a" : "ar");
    find(dir_ + "/*.*", "dh");
    EXPECT_EQ(field(1, "attr"), "dh");  // .hdir
    EXPECT_EQ(field(2, "attr"), "ah");  // .hidden
    EXPECT_EQ(field(3, "attr"), "d");   // sub
}

TEST_F(Findfile, FileSortOrdersTheEntries) {
    // Sizes and dates run from the largest and latest down, names and extensions run up, and a '-'
    // turns round the key after it. e-n groups by extension, none first, then runs names backwards
    // inside each group: pipe, c, then a.dat, then ro.txt, b.txt. Letter case does not matter.
    struct Row {
        const char* sort;
        Names names;
    } rows[] = {
        {"s", {"a.dat", "ro.txt", "b.txt", "c", "pipe"}},  // the fifo has size 0
        {"-s", {"pipe", "c", "b.txt", "ro.txt", "a.dat"}},
        {"wd", {"pipe", "c", "a.dat", "b.txt", "ro.txt"}},  // later first; the fifo is newest
        {"-WD", {"ro.txt", "b.txt", "a.dat", "c", "pipe"}},
        {"en", {"c", "pipe", "a.dat", "b.txt", "ro.txt"}},
        {"e-n", {"pipe", "c", "a.dat", "ro.txt", "b.txt"}},
        {"n", {"a.dat", "b.txt", "c", "pipe", "ro.txt"}},
        {"-n", {"ro.txt", "pipe", "c", "b.txt", "a.dat"}},
        {"xyz", {"a.dat", "b.txt", "c", "pipe", "ro.txt"}},  // no key: listing order
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sort);
        cell_set_text(builtin_cell(V_FILE_SORT), r.sort);
        EXPECT_EQ(find(dir_ + "/*.*"), r.names);
    }
}

TEST_F(Findfile, AtMost500EntriesAreListed) {
    std::string many = dir_ + "/many";
    ASSERT_EQ(::mkdir(many.c_str(), 0755), 0);
    // Starting at 1000 gives names of equal length, so name order is number order. The 500 kept
    // must be f1000 to f1499 whatever order the directory is read in, so the cut has to follow the
    // sorting.
    for (int i = 0; i < 600; ++i) std::ofstream(many + "/f" + std::to_string(1000 + i));
    Names names = find(many + "/*.*");
    ASSERT_EQ(names.size(), 500u);
    EXPECT_EQ(names.front(), "f1000");
    EXPECT_EQ(names.back(), "f1499");
}

TEST_F(Findfile, WithoutADirectoryTheCurrentOneIsSearched) {
    char old[PATH_MAX];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    cell_set_text(array_element_int(list_, 7), "stale");
    int32_t n = call_int(bi_findfile, {Var(list_)});
    std::string shown = zero();
    // 1 + 5 * 9 = 46 elements: a[0], then name, size, attr and three date and time pairs per
    // entry. The checks wait until the old directory is back, since TearDown removes this one.
    bool stale = has(7, "name") || array_count(list_) != 1u + 5u * 9u;
    EXPECT_EQ(::chdir(old), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(shown, dir_);
    EXPECT_FALSE(stale) << "the array is emptied first: a[0] and 9 items per entry";
    EXPECT_EQ(field(1, "name"), "a.dat");
}

TEST_F(Findfile, ArgumentErrors) {
    // EXPECT_EXIT runs the statement in a child process, so the fatal error ends only that child,
    // and its exit code and error text can be matched.
    EXPECT_EXIT(call(bi_findfile, {V(I(5))}, nullptr), ::testing::ExitedWithCode(4),
                "Error \\(4222\\): First Argument For 'findfile' Function Must Be A Variable\\.");
    // Making an element turns list_ into an array; the element itself is then refused as a target,
    // because it cannot hold an array.
    Cell* elem = array_element_int(list_, 1);
    EXPECT_EXIT(call(bi_findfile, {Var(elem, 1)}, nullptr), ::testing::ExitedWithCode(4),
                "Error \\(4224\\): 'findfile' Function: Cannot Assign Array To Scalar");
    EXPECT_EXIT(call(bi_findfile, {Var(list_), V(I(5))}, nullptr), ::testing::ExitedWithCode(4),
                "Error \\(4540\\): String Type Variable Needed For Pattern String - 'findfile' Function");
}

TEST(FileSearchParts, AttributeLetters) {
    EXPECT_EQ(attribute_letters(0), "");
    EXPECT_EQ(attribute_letters(kAttrReadOnly | kAttrArchive | kAttrDirectory), "adr");
    EXPECT_EQ(attribute_letters(0x3f), "adhrsv");
    // Either case is accepted and unknown letters are skipped. z sets none and stops the scan, so
    // the d in aZd adds no bit.
    AttributeRequest r = parse_attribute_request("Rh?x");
    EXPECT_EQ(r.bits, kAttrReadOnly | kAttrHidden);
    EXPECT_FALSE(r.none);
    r = parse_attribute_request("aZd");
    EXPECT_EQ(r.bits, kAttrArchive);
    EXPECT_TRUE(r.none);
}

TEST(FileSearchParts, FileSortKeys) {
    using K = SortKey;
    // At most one '-' counts in a text, and it waits for the next key that is accepted. In s-e-n
    // it is used up by e, so n stays forward; in n-n-s the repeated n is dropped and s is
    // reversed, the second '-' not cancelling the first. In "w a" neither letter is followed by d
    // or t, so there is no key.
    struct Row {
        const char* text;
        std::vector<std::pair<K, bool>> keys;
    } rows[] = {
        {"wd", {{K::WriteDate, false}}},
        {"WDwd", {{K::WriteDate, false}}},  // each key once
        {"wtCDctADat", {{K::WriteTime, false}, {K::CreateDate, false}, {K::CreateTime, false},
                        {K::AccessDate, false}, {K::AccessTime, false}}},
        {"-s", {{K::Size, true}}},
        {"s-", {{K::Size, false}}},
        {"-x-n", {{K::Name, true}}},                       // one '-' only
        {"n-n-s", {{K::Name, false}, {K::Size, true}}},    // a repeated key passes the '-' on
        {"s-e-n", {{K::Size, false}, {K::Extension, true}, {K::Name, false}}},
        {"w a", {}},
    };
    for (const Row& r : rows) {
        std::vector<SortStep> got = parse_file_sort(r.text);
        // A wrong count ends the test here, so the loop below cannot index past either vector.
        ASSERT_EQ(got.size(), r.keys.size()) << r.text;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].key, r.keys[i].first) << r.text;
            EXPECT_EQ(got[i].reversed, r.keys[i].second) << r.text;
        }
    }
}

}  // namespace
}  // namespace orvik
