/*
 * Writes the bytes to a newly created temporary file beside the target, flushes and closes it, and
 * only then moves it over the target. Until that move the target is untouched, and a failed write
 * or move removes the temporary file before throwing. replace_file hides the platform difference:
 * a plain rename, or a retried MoveFileExW on Windows.
 */
#include "platform/atomic_file.h"

#include "platform/new_file.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& file, int err)
{
    throw fs::filesystem_error(what, file, std::error_code(err, std::generic_category()));
}

#ifdef _WIN32
// A reader (this program, an editor, a virus scanner) holding the target
// open without FILE_SHARE_DELETE makes the replace fail for that moment
// only, so it is tried again for a while before it counts as failed.
std::error_code replace_file(const fs::path& from, const fs::path& to)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        DWORD err = GetLastError();
        bool busy = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
        if (!busy || std::chrono::steady_clock::now() >= give_up)
            return std::error_code(static_cast<int>(err), std::system_category());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
#else
std::error_code replace_file(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}
#endif

} // namespace

void write_file_atomically(const fs::path& target, const std::string& bytes)
{
    // The temporary file shares the target's directory because a rename replaces in one step only
    // within one file system. A bare name such as a.txt has no parent path and uses the current
    // directory.
    fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device rd;
    fs::path temp;
    FILE* file = nullptr;
    for (int attempt = 0; attempt < 20 && !file; ++attempt) {
        temp = dir / (target.filename().string() + ".tmp" + std::to_string(rd() % 1000000));
        // Never reuse a file someone else is writing.
        file = open_new_file(temp);
        // Only a taken name is worth another random suffix; other errors, such as a missing
        // directory, end the loop at once.
        if (!file && errno != EEXIST)
            fail("cannot create temporary file", temp, errno);
    }
    if (!file)
        fail("cannot create temporary file", temp, EEXIST);

    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    int err = errno;
#ifndef _WIN32
    // The data has to reach the disk before the rename, or a crash could leave the target's name
    // on incomplete contents.
    ok = ok && ::fsync(fileno(file)) == 0;
    if (!ok && err == 0)
        err = errno;
#endif
    // Closing comes even after a failed write, so the stream is released before the file is
    // removed. Its own error counts only when nothing failed earlier.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        fail("cannot write file", temp, err ? err : EIO);
    }
    std::error_code ec = replace_file(temp, target);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw fs::filesystem_error("cannot replace file", temp, target, ec);
    }
}
