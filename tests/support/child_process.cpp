/*
 * Runs a program as a child and collects what it writes to standard output and error. start sets
 * up two pipes and forks; wait_until and wait then keep emptying those pipes through read_some,
 * since the child would stall on a full one. pid_ is positive from a successful start until the
 * child is reaped, and a descriptor of -1 marks a closed stream. Leaving scope kills a child that
 * is still running. On Windows start fails and the rest does nothing.
 */
#include "child_process.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

ChildProcess::ChildProcess(std::vector<std::string> arguments, std::vector<std::string> environment)
    : arguments_(std::move(arguments)), environment_(std::move(environment))
{
}

ChildProcess::~ChildProcess()
{
    kill_and_reap();
}

#ifndef _WIN32

// Death by a signal is reported the way shells do it, so SIGKILL (9) gives 137.
int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

bool ChildProcess::start()
{
    // Everything the child needs is prepared before fork: only system calls
    // happen between fork and exec.
    std::vector<char*> argv;
    // The pointers refer to the strings in arguments_, which must stay unchanged until exec.
    // execve does not search PATH, so the first argument has to be the program's path.
    for (auto& argument : arguments_)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        // Inherited variables that the caller sets anew are left out, as with two entries of one
        // name it would be unclear which the child sees.
        for (const auto& added : environment_)
            replaced = replaced || added.substr(0, added.find('=')) == name;
        if (!replaced)
            merged.push_back(text);
    }
    merged.insert(merged.end(), environment_.begin(), environment_.end());
    std::vector<char*> envp;
    for (auto& entry : merged)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    // O_CLOEXEC keeps these descriptors out of programs started by other forks, where an open
    // write end would hold back end of file. dup2 clears the flag on the child's copies.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the death signal would not come; a changed
        // parent id reveals that case.
        if (::getppid() != parent)
            ::_exit(127);
        // Reading standard input gives end of file at once instead of taking the test runner's
        // input.
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed by now; while it held them, the pipes could not reach end
    // of file.
    if (child < 0) {
        ::close(out[0]);
        ::close(err[0]);
        error_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    pid_ = child;
    out_fd_ = out[0];
    err_fd_ = err[0];
    return true;
}

// Returns whether a stream is still open, not whether anything arrived: a timeout or an
// interrupted poll gives true as well.
bool ChildProcess::read_some(std::chrono::milliseconds limit)
{
    // poll skips negative descriptors, so a closed stream can keep its place in the array.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0)
        return false;
    if (::poll(fds, 2, static_cast<int>(limit.count())) <= 0)
        return true;
    for (int i = 0; i < 2; ++i) {
        int& fd = i == 0 ? out_fd_ : err_fd_;
        if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[4096];
        // poll has reported this descriptor, so the read does not wait. Anything beyond 4096 bytes
        // is left for the next call.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            ::close(fd);
            fd = -1;
        }
    }
    return out_fd_ >= 0 || err_fd_ >= 0;
}

bool ChildProcess::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Slices of at most 100 ms let `done` be asked again even when the child is quiet. The
        // last call to `done` counts output that came in with the final read.
        if (left <= std::chrono::milliseconds(0) || !read_some(std::min(left, std::chrono::milliseconds(100))))
            return done();
    }
    return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // On a timeout the child keeps running and pid_ stays set, so wait may be called again. Once
    // it is reaped, later calls skip this loop and return the stored code.
    while (pid_ > 0) {
        // Output first: a child blocked on a full pipe never ends.
        if (!read_some(std::chrono::milliseconds(20)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_code_ = exit_code_of(status);
            // Cleared so that later signals cannot hit an unrelated process that has been given
            // the same id.
            pid_ = 0;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
    }
    // What it wrote last; a pipe that some other process still holds open
    // is given up after a while.
    const auto drained_by = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (read_some(std::chrono::milliseconds(100)) && std::chrono::steady_clock::now() < drained_by) {
    }
    return exit_code_;
}

void ChildProcess::send_signal(int signal)
{
    // The guard matters beyond a finished child: kill with id 0 would signal the caller's whole
    // process group.
    if (pid_ > 0)
        ::kill(pid_, signal);
}

void ChildProcess::kill_and_reap()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait needs no time limit.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    for (int* fd : {&out_fd_, &err_fd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

#else

bool ChildProcess::start()
{
    error_ = "child processes run on Unix only";
    return false;
}
bool ChildProcess::wait_until(const std::function<bool()>&, std::chrono::milliseconds)
{
    return false;
}
std::optional<int> ChildProcess::wait(std::chrono::milliseconds) { return std::nullopt; }
void ChildProcess::send_signal(int) {}
bool ChildProcess::read_some(std::chrono::milliseconds) { return false; }
void ChildProcess::kill_and_reap() {}

#endif

ChildResult run_child(std::vector<std::string> arguments, std::vector<std::string> environment,
                      std::chrono::milliseconds limit)
{
    ChildProcess child(std::move(arguments), std::move(environment));
    ChildResult result;
    // When the start fails, `err` carries the reason instead of child output.
    if (!child.start()) {
        result.err = child.error();
        return result;
    }
    // After a timeout the code is empty, out and err hold what was read so far, and the destructor
    // kills the child on return.
    result.code = child.wait(limit);
    result.out = child.out();
    result.err = child.err();
    return result;
}
