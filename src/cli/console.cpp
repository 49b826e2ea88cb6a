/*
 * Keeps the real standard output to itself: the constructor duplicates descriptor 1 and then
 * points descriptor 1 at the null device or standard error, so stray prints no longer mix with
 * results. Each public writing method takes the mutex and then calls the _locked helpers, which
 * expect it held. A line that arrives while progress is drawn in place wipes it, is written, and
 * has the progress drawn again below.
 */
#include "cli/console.h"

#include "platform/trace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int stdout_fd = 1;
constexpr int stderr_fd = 2;

#ifdef _WIN32
int duplicate(int fd) { return _dup(fd); }
int replace(int fd, int target) { return _dup2(fd, target); }
int open_null() { return _open("NUL", _O_WRONLY); }
int close_fd(int fd) { return _close(fd); }
bool terminal(int fd) { return _isatty(fd) != 0; }
long long write_some(int fd, const char* data, std::size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }
#else
// The duplicate is numbered 3 or higher, so it cannot land on a standard stream that was closed at
// start, and a program started by exec does not inherit it.
int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }
int replace(int fd, int target) { return ::dup2(fd, target); }
int open_null() { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }
int close_fd(int fd) { return ::close(fd); }
bool terminal(int fd) { return ::isatty(fd) != 0; }
long long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
#endif

} // namespace

Console::Console(bool verbose)
{
    // Without --verbose the trace lines are not even built.
    set_trace_shown(verbose);
    // Text still in the stdio buffer must leave while descriptor 1 is the real output; flushed
    // later, it would go to the new target.
    std::fflush(stdout);
    out_fd_ = duplicate(stdout_fd);
    if (out_fd_ < 0) {
        out_fd_ = stdout_fd;   // nothing to keep apart: trace lines stay on standard output
    } else if (verbose) {
        replace(stderr_fd, stdout_fd);
    } else {
        const int null_fd = open_null();
        if (null_fd >= 0) {
            replace(null_fd, stdout_fd);
            close_fd(null_fd);
        }
    }
    // Verbose traces share the terminal with the progress line; a line per
    // update keeps both readable.
    in_place_ = !verbose && terminal(out_fd_);
}

Console::~Console()
{
    end_progress();
}

void Console::write_locked(int fd, const std::string& text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    // One write may take only part of the text, so the loop sends the rest; EINTR means a signal
    // came before anything was written, and the write is tried again.
    while (left > 0) {
        const long long written = write_some(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;   // a closed pipe: nobody is reading
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void Console::clear_progress_locked()
{
    // One space per byte: "12 / 340" is wiped by 8 spaces between two carriage returns, leaving
    // the cursor at the line's start.
    if (in_place_ && !progress_.empty())
        write_locked(out_fd_, "\r" + std::string(progress_.size(), ' ') + "\r");
}

void Console::redraw_progress_locked()
{
    if (in_place_ && !progress_.empty())
        write_locked(out_fd_, progress_);
}

void Console::append_line(const std::string& line)
{
    notice(line);
}

void Console::notice(const std::string& line)
{
    std::lock_guard lock(mutex_);
    clear_progress_locked();
    write_locked(stderr_fd, line + "\n");
    redraw_progress_locked();
}

void Console::output(const std::string& text)
{
    std::lock_guard lock(mutex_);
    clear_progress_locked();
    write_locked(out_fd_, text);
    redraw_progress_locked();
}

void Console::progress(const std::string& text)
{
    std::lock_guard lock(mutex_);
    // progress_ stays empty in this mode, so wiping, redrawing and end_progress write nothing.
    if (!in_place_) {
        write_locked(out_fd_, text + "\n");
        return;
    }
    // Padded over a longer earlier text.
    const std::size_t width = progress_.size();
    progress_ = text;
    std::string line = "\r" + text;
    // Going from "100 / 200" to "5 / 9" adds 4 spaces over the old tail, then writes the text
    // again so the cursor ends right behind it.
    if (width > text.size())
        line += std::string(width - text.size(), ' ') + "\r" + text;
    write_locked(out_fd_, line);
}

void Console::end_progress()
{
    std::lock_guard lock(mutex_);
    if (in_place_ && !progress_.empty())
        write_locked(out_fd_, "\n");
    // Once emptied, the finished line is not drawn again by a later notice or output.
    progress_.clear();
}
