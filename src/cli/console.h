#pragma once

#include "data/log_sink.h"

#include <mutex>
#include <string>

// The terminal side of the headless command. Standard output carries what
// the command gives (result rows, the progress line) and nothing else: the
// engine's trace lines are discarded (not even built), or sent to standard
// error with `verbose`; anything else written to standard output goes to
// the null device. The operation log and every notice go to standard error. Each line leaves in one write call, so
// a process that ends abruptly leaves no half line.
class Console : public LogSink {
public:
    explicit Console(bool verbose);
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A line of the operation log; any thread.
    void append_line(const std::string& line) override;
    // A notice for the operator on standard error; any thread.
    void notice(const std::string& line);
    // Text as it is on standard output (a result row ends in its own CR LF).
    void output(const std::string& text);
    // "{shown} / {total}": redrawn in place on a terminal, one line per
    // update otherwise.
    void progress(const std::string& text);
    // Ends a progress line drawn in place, so what follows starts anew.
    void end_progress();

private:
    void write_locked(int fd, const std::string& text);
    void clear_progress_locked();
    void redraw_progress_locked();

    std::mutex mutex_;
    int out_fd_ = -1;              // the real standard output
    bool in_place_ = false;        // progress redrawn with a carriage return
    std::string progress_;         // shown in place, without a line end
};
