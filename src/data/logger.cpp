#include "data/logger.h"

#include "platform/local_time.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

Logger::Logger(LogSink* log_widget)
    : log_widget(log_widget), log_dir("logs"), log_file(log_dir / (format_local_now("%Y-%m-%d") + ".log"))
{
    fs::create_directory(log_dir); // throws when it cannot be made; an existing one is fine
}

void Logger::write(const std::string& message)
{
    std::string line = "[" + format_local_now("%H:%M:%S") + "] " + message;
    if (log_widget)
        log_widget->append_line(line);

#ifdef _WIN32
    line += "\r\n";
#else
    line += '\n';
#endif
    // One fwrite of the whole line under the lock: lines never mix.
    std::lock_guard lock(file_mutex);
    FILE* file = std::fopen(log_file.string().c_str(), "ab");
    if (!file)
        throw std::system_error(errno, std::generic_category(), "cannot open " + log_file.string());
    bool ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    int err = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        throw std::system_error(err, std::generic_category(), "cannot append to " + log_file.string());
}
