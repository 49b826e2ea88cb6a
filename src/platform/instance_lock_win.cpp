#include "platform/instance_lock.h"

#include <system_error>

#include <windows.h>

const std::filesystem::path& InstanceLock::file_path()
{
    static const std::filesystem::path path = "brenvik.lock";
    return path;
}

std::unique_ptr<InstanceLock> InstanceLock::try_acquire(const std::filesystem::path& file)
{
    // Shared opening, so the second program gets as far as asking for the
    // lock and can be told who holds the directory.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "cannot open " + file.string());
    OVERLAPPED whole{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD err = GetLastError();
        CloseHandle(handle);
        if (err == ERROR_LOCK_VIOLATION)
            return nullptr;
        throw std::system_error(static_cast<int>(err), std::system_category(), "cannot lock " + file.string());
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(reinterpret_cast<std::intptr_t>(handle)));
}

InstanceLock::~InstanceLock()
{
    // Closing the handle releases the lock.
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}
