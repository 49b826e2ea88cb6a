/*
 * Counts the handles the process holds: the system's own figure on Windows, the entries of
 * /proc/self/fd elsewhere.
 */
#include "open_handles.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#endif

int open_handles()
{
#ifdef _WIN32
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return static_cast<int>(count);
#else
    std::error_code ec;
    int count = 0;
    // The iterator's own descriptor is counted too, so compare two counts.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++count;
    return count;
#endif
}
