/*
 * Mounts a tmpfs capped at the requested size on a randomly named directory, and undoes both when
 * the object goes. A failed mkdir or mount is kept as text in why_not_ with mounted_ left false,
 * so a caller has to check mounted() before it relies on the size limit. fill() and free() share
 * one filler file inside that directory.
 */
#include "small_disk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* kFiller = ".filler";

} // namespace

SmallDisk::SmallDisk(std::size_t bytes)
{
#ifdef _WIN32
    (void)bytes;
    why_not_ = "tmpfs needs Linux";
#else
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("brenvik-disk-" + std::to_string(rd()));
    std::error_code ec;
    fs::create_directory(path_, ec);
    if (ec) {
        why_not_ = "cannot make " + path_.string() + ": " + ec.message();
        return;
    }
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_not_ = std::string("mount tmpfs: ") + std::strerror(errno) + " (needs root)";
        fs::remove(path_, ec);
        return;
    }
    mounted_ = true;
#endif
}

SmallDisk::~SmallDisk()
{
#ifndef _WIN32
    // MNT_DETACH lets the unmount go ahead while files on it are still open.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove(path_, ec);
#endif
}

void SmallDisk::fill()
{
    std::FILE* file = std::fopen((path_ / kFiller).string().c_str(), "ab");
    if (!file)
        return;
    const std::vector<char> block(4096, 'x');
    // The flush makes a full disk show here: fwrite alone can succeed into the stdio buffer.
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
    }
    // The last bytes that fit, so not even a short line does.
    while (std::fwrite(block.data(), 1, 1, file) == 1 && std::fflush(file) == 0) {
    }
    std::fclose(file);
}

void SmallDisk::free()
{
    std::error_code ec;
    fs::remove(path_ / kFiller, ec);
}
