#pragma once

#include "data/log_sink.h"

#include <filesystem>
#include <mutex>
#include <string>

// The operation log: every report meant for the operator, stamped with the
// time of day, shown in the log pane and appended to logs/{date}.log.
class Logger {
public:
    // Creates logs/; throws on failure. `pane_is_stderr`: the pane already
    // writes to standard error (the headless command), so a line the file
    // refuses is not written there twice.
    explicit Logger(LogSink* log_widget, bool pane_is_stderr = false);

    // Callable from any thread; never throws. A line the file refuses (a
    // full disk, a locked file) still reaches the pane, and standard error;
    // the first refusal is said once, and once the file takes lines again,
    // how many it lacks.
    void write(const std::string& message);

    const std::filesystem::path& file() const { return log_file; }

private:
    // Appends under file_mutex; an error text, or empty when it worked.
    std::string append(const std::string& line);
    void show(const std::string& line);

    LogSink* log_widget;
    bool pane_is_stderr;
    std::filesystem::path log_dir;
    std::filesystem::path log_file;
    std::mutex file_mutex;
    long missing = 0;   // lines the file refused since it last took one
};
