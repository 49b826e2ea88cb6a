/*
 * Copies a file together with its access and modification times and its permission bits.
 * copy_file_with_times reads the times first, fills a .part file beside the target, gives it
 * permissions and times, and renames it over the target last, so the target changes only once the
 * copy is complete. A failure in these steps removes the .part file and passes the exception on.
 */
#include "platform/file_copy.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <fcntl.h>
#endif

namespace fs = std::filesystem;

namespace {

// The source's last access and modification times, taken before the copy
// reads it (reading may move the access time).
struct FileTimes {
#ifdef _WIN32
    FILETIME accessed;
    FILETIME modified;
#else
    struct timespec times[2];
#endif
};

FileTimes file_times(const fs::path& source)
{
#ifdef _WIN32
    HANDLE file = ::CreateFileW(source.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw fs::filesystem_error("cannot read the file times", source,
                                   std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
    FileTimes times{};
    const bool ok = ::GetFileTime(file, nullptr, &times.accessed, &times.modified);
    // Saved before CloseHandle, which may overwrite the thread's last error.
    const DWORD err = ::GetLastError();
    ::CloseHandle(file);
    if (!ok)
        throw fs::filesystem_error("cannot read the file times", source, std::error_code(static_cast<int>(err), std::system_category()));
    return times;
#else
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        throw fs::filesystem_error("cannot read the file times", source, std::error_code(errno, std::generic_category()));
    // Access time first, then modification time: the order utimensat expects in set_file_times.
    return {{info.st_atim, info.st_mtim}};
#endif
}

void set_file_times(const fs::path& target, const FileTimes& times)
{
#ifdef _WIN32
    HANDLE file = ::CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw fs::filesystem_error("cannot set the file times", target,
                                   std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
    const bool ok = ::SetFileTime(file, nullptr, &times.accessed, &times.modified);
    const DWORD err = ::GetLastError();
    ::CloseHandle(file);
    if (!ok)
        throw fs::filesystem_error("cannot set the file times", target, std::error_code(static_cast<int>(err), std::system_category()));
#else
    if (::utimensat(AT_FDCWD, target.c_str(), times.times, 0) != 0)
        throw fs::filesystem_error("cannot set the file times", target, std::error_code(errno, std::generic_category()));
#endif
}

} // namespace

void copy_file_with_times(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    // equivalent compares the files rather than the paths, so a link to the source is refused too.
    // It is asked only when the target exists, since a missing file can make it throw.
    if (fs::exists(target, ec) && fs::equivalent(source, target))
        throw fs::filesystem_error("source and destination are the same file", source, target,
                                   std::make_error_code(std::errc::file_exists));

    fs::path temp = target;
    // Appends to the name without a separator, so copy.wav becomes copy.wav.part in the same
    // directory. A leftover file of that name is overwritten.
    temp += ".part";
    try {
        const FileTimes times = file_times(source);
        fs::copy_file(source, temp, fs::copy_options::overwrite_existing);
        fs::permissions(temp, fs::status(source).permissions(), fs::perm_options::replace);
        // Has to follow the copy, because writing the contents moves the modification time.
        set_file_times(temp, times);
        fs::rename(temp, target);
    } catch (...) {
        // This overload reports through ec instead of throwing, so a failed removal cannot replace
        // the original exception.
        fs::remove(temp, ec);
        throw;
    }
}
