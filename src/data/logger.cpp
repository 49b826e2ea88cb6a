/*
 * Stamps each message with the time, shows it in the sink, then appends it to the day's file under
 * a mutex. The file is opened and closed for every line, so a file that was refused can be taken
 * up again at the next one. missing counts the refused lines in between and decides when the two
 * notices appear.
 */
#include "data/logger.h"

#include "platform/local_time.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string stamped(const std::string& message)
{
    return "[" + format_local_now("%H:%M:%S") + "] " + message;
}

} // namespace

// log_file is built from log_dir, so log_dir must stay declared before it. The date is taken once,
// here: a run that passes midnight goes on in the same file.
Logger::Logger(LogSink* log_widget, bool pane_is_stderr)
    : log_widget(log_widget),
      pane_is_stderr(pane_is_stderr),
      log_dir("logs"),
      log_file(log_dir / (format_local_now("%Y-%m-%d") + ".log"))
{
    fs::create_directory(log_dir); // throws when it cannot be made; an existing one is fine
}

void Logger::show(const std::string& line)
{
    if (log_widget)
        log_widget->append_line(line);
}

std::string Logger::append(const std::string& text)
{
    std::string line = text;
#ifdef _WIN32
    line += "\r\n";
#else
    line += '\n';
#endif
    // One fwrite of the whole line: lines never mix.
    FILE* file = std::fopen(log_file.string().c_str(), "ab");
    if (!file)
        return std::strerror(errno);
    bool ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // Saved at once, because fclose may change errno.
    int err = errno;
    // Buffered bytes may reach the disk only at fclose, so a full disk can first show here; an
    // earlier write error is kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok ? std::string() : std::strerror(err);
}

void Logger::write(const std::string& message)
{
    const std::string line = stamped(message);
    // Shown before the file is tried and outside the lock, so the pane does not wait for the disk.
    show(line);
    std::lock_guard lock(file_mutex);
    const std::string error = append(line);
    if (error.empty()) {
        // The current line is already in the file. After 3 refused lines the notice says 3, and
        // the count starts again from zero.
        if (missing > 0) {
            const std::string back = stamped("ℹ️ ログファイル " + log_file.string() + " に " + std::to_string(missing) +
                                             " 行を書き込めませんでした。それらの行は画面と標準エラー出力にあります。");
            missing = 0;
            show(back);
            append(back);
        }
        return;
    }
    // Only the first refusal in a row brings the notice; later ones just raise the count.
    if (missing++ == 0) {
        const std::string refused = stamped("⚠️ ログファイル " + log_file.string() + " に書き込めません（" + error +
                                            "）。書き込めるようになるまで、ログは画面と標準エラー出力にだけ出します。");
        show(refused);
        if (!pane_is_stderr)
            std::fprintf(stderr, "%s\n", refused.c_str());
    }
    if (!pane_is_stderr)
        std::fprintf(stderr, "%s\n", line.c_str());
}
