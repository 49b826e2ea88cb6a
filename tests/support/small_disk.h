#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// A filesystem of its own for a test: a size-limited tmpfs mounted on a
// fresh directory (root only), which the test can fill up and free again,
// as an operator's disk fills with recordings. Unmounted when it goes.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Whether it is mounted; otherwise why not (for GTEST_SKIP).
    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& path() const { return path_; }

    // Takes every free byte with a file of its own; free() gives them back.
    void fill();
    void free();

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string why_not_;
};

#define SKIP_WITHOUT_SMALL_DISK(disk)                                          \
    do {                                                                        \
        if (!(disk).mounted())                                                  \
            GTEST_SKIP() << "no filesystem of our own: " << (disk).why_not();  \
    } while (0)
