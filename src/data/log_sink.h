#pragma once

#include <string>

// Where the operation log shows its lines besides the file (the window's log
// pane). Implementations must accept calls from any thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void append_line(const std::string& line) = 0;
};
