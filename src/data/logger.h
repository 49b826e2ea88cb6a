#pragma once

#include "data/log_sink.h"

#include <filesystem>
#include <mutex>
#include <string>

// The operation log: every report meant for the operator, stamped with the
// time of day, shown in the log pane and appended to logs/{date}.log.
class Logger {
public:
    explicit Logger(LogSink* log_widget); // creates logs/; throws on failure

    // Callable from any thread. Throws std::system_error when the file
    // cannot be appended to (the pane already has the line).
    void write(const std::string& message);

    const std::filesystem::path& file() const { return log_file; }

private:
    LogSink* log_widget;
    std::filesystem::path log_dir;
    std::filesystem::path log_file;
    std::mutex file_mutex;
};
