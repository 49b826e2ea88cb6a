#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& file, int err)
{
    throw fs::filesystem_error(what, file, std::error_code(err, std::generic_category()));
}

} // namespace

void write_file_atomically(const fs::path& target, const std::string& bytes)
{
    fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device rd;
    fs::path temp;
    FILE* file = nullptr;
    for (int attempt = 0; attempt < 20 && !file; ++attempt) {
        temp = dir / (target.filename().string() + ".tmp" + std::to_string(rd() % 1000000));
        // "x": never reuse a file someone else is writing.
        file = std::fopen(temp.string().c_str(), "wbx");
        if (!file && errno != EEXIST)
            fail("cannot create temporary file", temp, errno);
    }
    if (!file)
        fail("cannot create temporary file", temp, EEXIST);

    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    int err = errno;
#ifndef _WIN32
    ok = ok && ::fsync(fileno(file)) == 0;
    if (!ok && err == 0)
        err = errno;
#endif
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        fail("cannot write file", temp, err ? err : EIO);
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw fs::filesystem_error("cannot replace file", temp, target, ec);
    }
}
