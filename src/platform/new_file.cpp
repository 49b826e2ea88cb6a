/*
 * Creates a file for binary writing in one call that fails if the name exists, through _O_EXCL on
 * Windows and fopen's x mode elsewhere.
 */
#include "platform/new_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

std::FILE* open_new_file(const std::filesystem::path& path)
{
#ifdef _WIN32
    // The C runtime MinGW links (msvcrt) ignores fopen's "x".
    int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    // Without a stream nothing else would close the descriptor.
    if (!file)
        _close(fd);
    return file;
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}
