/*
 * Forks a child that becomes SIPp for a single call and lets a test collect its verdict. The
 * constructor picks the ports, launches the process and returns after a short pause; the test then
 * sends its call to the address from host() and asks wait() for the result. wait() stores the exit
 * code once the child is reaped, and the destructor reads that same field to decide whether a
 * process is left to stop.
 */
#pragma once

// Starts SIPp as the far end on 127.0.0.1 with a scenario of scenarios/, on
// a free port, bounded in time, stopped by PID.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

namespace voiptest {

inline int free_udp_port()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Zero initialisation leaves sin_port at 0, which makes bind() choose an unused port;
    // getsockname() reads that choice back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class LocalSipp {
public:
    LocalSipp(const std::string& scenario, std::vector<std::string> extra = {}, int timeout_s = 30)
        : port(free_udp_port()), media_port(free_udp_port())
    {
        std::vector<std::string> args = {"sipp", "-sf", std::string(BRENVIK_TEST_SCENARIOS) + "/" + scenario,
                                         "-i", "127.0.0.1", "-p", std::to_string(port),
                                         "-mi", "127.0.0.1", "-mp", std::to_string(media_port),
                                         "-m", "1", "-timeout", std::to_string(timeout_s) + "s",
                                         "-timeout_error", "-nostdin", "-trace_err", "-trace_msg"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = ::fork();
        // The child never returns into the test's code: it either turns into SIPp or leaves with
        // 127, which wait() then hands to the test as the exit code.
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            // execvp() finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execvp("sipp", argv.data());
            ::_exit(127);
        }
        // Let SIPp bind its port.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    ~LocalSipp()
    {
        // Once wait() has reaped the child its PID may belong to another process, so signals go
        // out only while no exit code is stored.
        if (pid_ > 0 && exit_code_ < -1) {
            ::kill(pid_, SIGTERM);
            wait(std::chrono::seconds(2));
            if (exit_code_ < -1) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
    }

    // SIPp's exit code (0: every call passed), or -2 when still running after `limit`.
    int wait(std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (exit_code_ < -1) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                // A normal exit keeps its code; a death by signal becomes 128 plus the signal
                // number, so SIGTERM (15) reads as 143.
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exit_code_;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    int port;
    int media_port;

private:
    pid_t pid_ = -1;
    // Below anything wait() can store, since exit codes and 128 plus a signal are never negative.
    int exit_code_ = -2;
};

} // namespace voiptest
