// File information as saved for utility sources: DOS date and time words of
// a local time, the attribute bits, and splitting a found name into its
// file-name part and directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/fileinfo.h"

namespace orvik {
namespace {

std::time_t utc(int year, int mon, int day, int h, int m, int s) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return ::timegm(&tm);
}

class FileInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

TEST_F(FileInfoTest, DosDateAndTimeWords) {
    std::time_t t = utc(1995, 3, 17, 15, 33, 59);
    EXPECT_EQ(dos_date(t), (15 << 9) | (3 << 5) | 17);
    EXPECT_EQ(dos_time(t), (15 << 11) | (33 << 5) | 29);
    EXPECT_EQ(dos_date(utc(1980, 1, 1, 0, 0, 0)), (0 << 9) | (1 << 5) | 1);
    // Years the date word cannot hold give 0.
    EXPECT_EQ(dos_date(utc(1979, 12, 31, 23, 59, 58)), 0);
    EXPECT_EQ(dos_time(utc(1979, 12, 31, 23, 59, 58)), 0);
    EXPECT_EQ(dos_date(utc(2108, 1, 1, 0, 0, 0)), 0);
}

TEST_F(FileInfoTest, NameParts) {
    EXPECT_EQ(file_name_part("dir/sub/x.ov"), "x.ov");
    EXPECT_EQ(directory_part("dir/sub/x.ov"), "dir/sub/");
    EXPECT_EQ(file_name_part("x.ov"), "x.ov");
    EXPECT_EQ(directory_part("x.ov"), "");
}

TEST_F(FileInfoTest, DescribeFoundFile) {
    std::string dir = ::testing::TempDir() + "fi_dir";
    ::mkdir(dir.c_str(), 0755);
    std::string path = dir + "/.hidden.ov";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("12345", f);
    std::fclose(f);

    FileInfo info;
    // Found through a search-path directory: the directory is that one.
    ASSERT_TRUE(describe_file(".hidden.ov", path, info));
    EXPECT_EQ(info.full_name, ".hidden.ov");
    EXPECT_EQ(info.short_name, ".hidden.ov");
    EXPECT_EQ(info.directory, dir + "/");
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.attributes & (kAttrArchive | kAttrHidden | kAttrDirectory), kAttrArchive | kAttrHidden);

    // Opened as written without a directory: the current directory.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ASSERT_TRUE(describe_file(".hidden.ov", "", info));
    EXPECT_EQ(info.directory, current_directory_slash());
    EXPECT_EQ(info.directory.back(), '/');

    ASSERT_TRUE(file_attributes(dir, info));
    EXPECT_EQ(info.attributes & (kAttrDirectory | kAttrArchive), kAttrDirectory);
    EXPECT_FALSE(file_attributes(dir + "/missing", info));
}

TEST_F(FileInfoTest, ReadOnlyWhenTheUserMayNotWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write every file";
    std::string path = ::testing::TempDir() + "fi_ro.ov";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fclose(f);
    ::chmod(path.c_str(), 0444);
    FileInfo info;
    ASSERT_TRUE(file_attributes(path, info));
    EXPECT_EQ(info.attributes & kAttrReadOnly, kAttrReadOnly);
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(file_attributes(path, info));
    EXPECT_EQ(info.attributes & kAttrReadOnly, 0);
}

}  // namespace
}  // namespace orvik
