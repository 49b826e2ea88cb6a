#include "platform/file_copy.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

// The export copy: the same bytes over an existing file, with the source's
// permission bits and its access and modification times.
TEST(FileCopy, KeepsBytesPermissionsAndTimesAndRefusesItself)
{
    TempWorkDir dir;
    TempWorkDir::write_file("result.csv", std::string("\xEF\xBB\xBF" "a,b\r\n\0x", 10));
    TempWorkDir::write_file("out.csv", "older and longer content");
    fs::permissions("result.csv", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    const struct timespec times[2] = {{1577836800, 0}, {1609459200, 500}};   // 2020-01-01, 2021-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, "result.csv", times, 0), 0);

    copy_file_with_times("result.csv", "out.csv");
    struct stat copied {};   // before reading it, which may move its access time
    ASSERT_EQ(::stat("out.csv", &copied), 0);
    EXPECT_EQ(TempWorkDir::read_file("out.csv"), TempWorkDir::read_file("result.csv"));
    EXPECT_EQ(copied.st_mode & 0777, 0640u);
    EXPECT_EQ(copied.st_atim.tv_sec, 1577836800);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1609459200);
    EXPECT_FALSE(fs::exists("out.csv.part"));

    EXPECT_THROW(copy_file_with_times("result.csv", "result.csv"), fs::filesystem_error);
    EXPECT_EQ(TempWorkDir::read_file("result.csv").size(), 10u);
}
