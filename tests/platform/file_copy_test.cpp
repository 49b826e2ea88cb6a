/*
 * Copies a small file over an older one and checks what arrived. The Windows and POSIX branches
 * each stamp the source with known access and write times, copy it, read the target's times before
 * its contents, and compare; the POSIX branch also checks the permission bits. After either branch
 * come the checks for a leftover part file and for a copy onto itself.
 */
#include "platform/file_copy.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

// The export copy: the same bytes over an existing file, with the source's
// permission bits and its access and modification times.
TEST(FileCopy, KeepsBytesPermissionsAndTimesAndRefusesItself)
{
    TempWorkDir dir;
    // The length 10 is given by hand because the text holds a zero byte, where a plain C string
    // would end after 8.
    TempWorkDir::write_file("result.csv", std::string("\xEF\xBB\xBF" "a,b\r\n\0x", 10));
    // 24 bytes against 10: a copy that did not shorten the target would leave the old tail behind.
    TempWorkDir::write_file("out.csv", "older and longer content");
#ifdef _WIN32
    // Windows keeps no permission bits to copy; the times in 100 ns since 1601.
    auto file_time = [](long long unix_seconds) {
        // Adds the seconds from 1601 to 1970 and turns the sum into ticks, which FILETIME takes in
        // two 32-bit halves.
        const unsigned long long ticks = (static_cast<unsigned long long>(unix_seconds) + 11644473600ull) * 10000000ull;
        return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    };
    auto unix_seconds = [](const FILETIME& t) {
        const unsigned long long ticks = (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        return static_cast<long long>(ticks / 10000000ull) - 11644473600ll;
    };
    {
        HANDLE h = ::CreateFileW(L"result.csv", FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const FILETIME access = file_time(1577836800), write = file_time(1609459200);
        ASSERT_TRUE(::SetFileTime(h, nullptr, &access, &write));
        ::CloseHandle(h);
    }
    copy_file_with_times("result.csv", "out.csv");
    FILETIME access{}, write{};
    {   // before reading it, which may move its access time
        HANDLE h = ::CreateFileW(L"out.csv", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(::GetFileTime(h, nullptr, &access, &write));
        ::CloseHandle(h);
    }
    EXPECT_EQ(TempWorkDir::read_file("out.csv"), TempWorkDir::read_file("result.csv"));
    EXPECT_EQ(unix_seconds(access), 1577836800);
    EXPECT_EQ(unix_seconds(write), 1609459200);
#else
    fs::permissions("result.csv", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    const struct timespec times[2] = {{1577836800, 0}, {1609459200, 500}};   // 2020-01-01, 2021-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, "result.csv", times, 0), 0);

    copy_file_with_times("result.csv", "out.csv");
    struct stat copied {};   // before reading it, which may move its access time
    ASSERT_EQ(::stat("out.csv", &copied), 0);
    EXPECT_EQ(TempWorkDir::read_file("out.csv"), TempWorkDir::read_file("result.csv"));
    // Owner read and write plus group read make 0640; the mask drops the file type bits.
    EXPECT_EQ(copied.st_mode & 0777, 0640u);
    EXPECT_EQ(copied.st_atim.tv_sec, 1577836800);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1609459200);
#endif
    EXPECT_FALSE(fs::exists("out.csv.part"));

    EXPECT_THROW(copy_file_with_times("result.csv", "result.csv"), fs::filesystem_error);
    // Still 10 bytes, so the refused copy did not truncate its own source.
    EXPECT_EQ(TempWorkDir::read_file("result.csv").size(), 10u);
}
