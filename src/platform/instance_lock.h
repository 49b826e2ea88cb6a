#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

// Keeps a second program (the window or the headless command) off a working
// directory: an exclusive lock on a file there, held until the object goes
// and released by the system when the process dies. The file itself stays.
class InstanceLock {
public:
    static const std::filesystem::path& file_path();   // brenvik.lock

    // The lock, or null when another process holds it. Throws
    // std::system_error when the file cannot be opened or locked.
    static std::unique_ptr<InstanceLock> try_acquire(const std::filesystem::path& file = file_path());

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;   // file descriptor, or HANDLE on Windows
};
