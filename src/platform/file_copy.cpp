#include "platform/file_copy.h"

#include <system_error>

namespace fs = std::filesystem;

void copy_file_with_times(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    if (fs::exists(target, ec) && fs::equivalent(source, target))
        throw fs::filesystem_error("source and destination are the same file", source, target,
                                   std::make_error_code(std::errc::file_exists));

    fs::path temp = target;
    temp += ".part";
    try {
        fs::copy_file(source, temp, fs::copy_options::overwrite_existing);
        fs::permissions(temp, fs::status(source).permissions(), fs::perm_options::replace);
        fs::last_write_time(temp, fs::last_write_time(source));
        fs::rename(temp, target);
    } catch (...) {
        fs::remove(temp, ec);
        throw;
    }
}
