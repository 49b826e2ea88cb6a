#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A program run by a test, with its standard output and error captured
// through pipes, in the current working directory. Killed by PID when the
// object goes, and with the test process whatever ends it.
class ChildProcess {
public:
    // `program` and its arguments; `environment`: NAME=VALUE entries added
    // to (or replacing those of) the test's own.
    ChildProcess(std::vector<std::string> arguments, std::vector<std::string> environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False (see error()) when it could not be started.
    bool start();

    // Reads output until `done()` holds (it may look at out() and err()) or
    // `limit` passes.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // Waits at most `limit` for the program to end, reading its output.
    // The exit code (signal N gives 128 + N), or nothing while it runs.
    std::optional<int> wait(std::chrono::milliseconds limit);

    void send_signal(int signal);

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    const std::string& error() const { return error_; }

private:
    // Reads what is there within `limit`; false once both pipes are closed.
    bool read_some(std::chrono::milliseconds limit);
    void kill_and_reap();

    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    int pid_ = 0;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    std::string error_;
    std::optional<int> exit_code_;
};

#ifndef _WIN32
// A waitpid status as an exit code: signal N gives 128 + N.
int exit_code_of(int status);
#endif

// Runs a program to its end (at most `limit`): exit code and output.
struct ChildResult {
    std::optional<int> code;   // nothing when it did not end in time
    std::string out;
    std::string err;
};
ChildResult run_child(std::vector<std::string> arguments, std::vector<std::string> environment,
                      std::chrono::milliseconds limit);
