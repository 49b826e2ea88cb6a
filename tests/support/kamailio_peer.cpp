#include "kamailio_peer.h"

#include "rtp_socket.h"
#include "temp_work_dir.h"
#include "udp_sockets.h"

#include <algorithm>
#include <random>
#include <atomic>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include "child_process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLoopback = "127.0.0.1";
std::atomic<int> instance_counter{0};

std::string tail(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    return "[...]\n" + text.substr(text.size() - limit);
}

}  // namespace

KamailioPeer::KamailioPeer(KamailioOptions options) : KamailioPeer(std::move(options), fs::current_path(), config_file())
{
}

KamailioPeer::KamailioPeer(KamailioOptions options, fs::path dir, fs::path config)
    : options_(std::move(options)), dir_(std::move(dir)), config_(std::move(config)), sip_port_(options_.port)
{
    if (options_.name.empty())
        options_.name = "kamailio";
    options_.name += "_" + std::to_string(++instance_counter);
}

KamailioPeer::~KamailioPeer()
{
    stop();
}

fs::path KamailioPeer::config_file()
{
    return BRENVIK_TEST_KAMAILIO_CONFIG;
}

std::string KamailioPeer::address() const
{
    return std::string(kLoopback) + ":" + std::to_string(sip_port_);
}

std::string KamailioPeer::uri(const std::string& user) const
{
    return "sip:" + user + "@" + address();
}

fs::path KamailioPeer::log_path() const
{
    return dir_ / (options_.name + ".log");
}

std::string KamailioPeer::log() const
{
    return TempWorkDir::read_file(log_path());
}

std::string KamailioPeer::report() const
{
    std::ostringstream out;
    out << "kamailio " << options_.name << " (" << address() << ", far end "
        << (options_.far_end.empty() ? "none" : options_.far_end) << ", " << options_.workers << " workers) ";
    if (running())
        out << "running as pid " << pid_;
    else if (exit_code_)
        out << "exit code " << *exit_code_;
    else
        out << "not started";
    if (!error_.empty())
        out << "\n--- harness ---\n" << error_;
    out << "\n--- log ---\n" << tail(log(), 8000);
    return out.str();
}

namespace {
// A restart stays on its port: while someone else holds it, it waits and
// tries again this many times.
constexpr int kRestartAttempts = 10;
constexpr auto kRestartPause = 500ms;
}  // namespace

bool KamailioPeer::restart()
{
    stop();
    // The port stays: the lines know it. Someone who took it meanwhile may
    // let it go again soon.
    for (int attempt = 1;; ++attempt) {
        if (start())
            return true;
        if (attempt >= kRestartAttempts || error_.find("taken") == std::string::npos)
            break;
        std::this_thread::sleep_for(kRestartPause);
    }
    error_ = "restart on " + address() + " failed after its retries: " + error_;
    return false;
}

#ifndef _WIN32

namespace {

constexpr int kStartAttempts = 8;
constexpr auto kStartLimit = 5s;
constexpr auto kStopGrace = 2s;
constexpr auto kPoll = 10ms;

// Who holds sockets bound to UDP `port`: `pid`, and anyone else. Kamailio
// binds with SO_REUSEADDR, so a second one on a port in use starts without
// complaint; only this tells them apart.
struct PortHolders {
    bool ours = false;
    bool others = false;
};

PortHolders udp_port_holders(int pid, int port)
{
    const std::set<std::string> inodes = socket_inodes(pid);
    // A child not yet past exec still holds this process's sockets: those
    // are someone else's all the same.
    const std::set<std::string> parents = socket_inodes(::getpid());
    PortHolders holders;
    for (const UdpSocketEntry& entry : udp_sockets())
        if (entry.port == port)
            (inodes.count(entry.inode) && !parents.count(entry.inode) ? holders.ours : holders.others) = true;
    return holders;
}

// Users as the configuration's USERS define reads them: "u=p;u=p".
bool users_define(const std::map<std::string, std::string>& users, std::string& define, std::string& failure)
{
    for (const auto& [user, password] : users) {
        for (const std::string* text : {&user, &password}) {
            if (text->empty() || text->find_first_of(";=\" \t") != std::string::npos) {
                failure = "user names and passwords must be non-empty, without ';', '=', '\"' or spaces";
                return false;
            }
        }
        define += (define.empty() ? "" : ";") + user + "=" + password;
    }
    return true;
}

}  // namespace

fs::path KamailioPeer::executable()
{
    static const fs::path found = [] {
        for (const char* candidate : {"/usr/sbin/kamailio", "/usr/local/sbin/kamailio"})
            if (::access(candidate, X_OK) == 0)
                return fs::path(candidate);
        return fs::path();
    }();
    return found;
}

bool KamailioPeer::available()
{
    return unavailable_reason().empty();
}

// A bare configuration started once: whatever stops it (no binary, a
// library or shared memory missing, sockets refused) stops any test's PBX
// too, while faults of pbx.cfg itself still fail the tests.
const std::string& KamailioPeer::unavailable_reason()
{
    static const std::string reason = []() -> std::string {
        if (executable().empty())
            return "Kamailio is not installed (Debian: kamailio)";
        std::error_code ec;
        const fs::path dir = fs::temp_directory_path(ec) / ("brenvik-kamailio-probe-" + std::to_string(::getpid()));
        fs::create_directories(dir, ec);
        const fs::path config = dir / "probe.cfg";
        std::string failure;
        try {
            TempWorkDir::write_file(config, "#!KAMAILIO\n"
                                            "children=CHILDREN\n"
                                            "listen=udp:127.0.0.1:SIP_PORT\n"
                                            "disable_tcp=yes\n"
                                            "auto_aliases=no\n"
                                            "request_route {\n\tdrop;\n}\n");
            KamailioOptions options;
            options.workers = 1;
            options.name = "probe";
            KamailioPeer probe(options, dir, config);
            if (!probe.start())
                failure = "Kamailio cannot start here: " + probe.error();
        } catch (const std::exception& e) {
            failure = std::string("cannot try Kamailio: ") + e.what();
        }
        fs::remove_all(dir, ec);
        return failure;
    }();
    return reason;
}

bool KamailioPeer::start()
{
    error_.clear();
    if (running()) {
        error_ = "already started";
        return false;
    }
    if (executable().empty()) {
        error_ = "Kamailio is not installed";
        return false;
    }
    std::string failure;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // A port chosen here stays for restarts.
        const bool fixed = sip_port_ != 0;
        if (!fixed)
            sip_port_ = restartable_port();
        bool port_taken = false;
        if (launch(failure, port_taken))
            return true;
        if (fixed || !port_taken)
            break;
        sip_port_ = 0;
    }
    error_ = failure;
    return false;
}

bool KamailioPeer::launch(std::string& failure, bool& port_taken)
{
    std::string users;
    if (!users_define(options_.users, users, failure))
        return false;
    if (options_.far_end.find('"') != std::string::npos) {
        failure = "bad far end address: " + options_.far_end;
        return false;
    }
    const fs::path run_dir = dir_ / (options_.name + "_run");
    std::error_code ec;
    fs::create_directories(run_dir, ec);

    // Everything the child needs is prepared before fork: only system
    // calls happen between fork and exec.
    std::vector<std::string> args = {
        executable().string(), "-DD", "-E",
        "-f", config_.string(),
        "-Y", run_dir.string(),
        "-w", dir_.string(),
        "-A", "SIP_PORT=" + std::to_string(sip_port_),
        "-A", "CHILDREN=" + std::to_string(options_.workers),
        "-A", "USERS=\"" + users + "\"",
    };
    if (!options_.far_end.empty())
        args.insert(args.end(), {"-A", "FAR_END=\"" + options_.far_end + "\""});
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // One log over all runs; each run's part starts with a line of ours.
    const int err = ::open(log_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || err < 0) {
        failure = std::string("cannot open Kamailio's standard streams: ") + std::strerror(errno);
        for (int fd : {in, err})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    const std::string banner = "=== run " + std::to_string(++runs_) + " on " + address() + " ===\n";
    [[maybe_unused]] auto written = ::write(err, banner.data(), banner.size());
    const auto run_start = static_cast<size_t>(::lseek(err, 0, SEEK_END));

    exit_code_.reset();
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // SIGTERM, not SIGKILL: Kamailio's main process then ends its
        // workers; killed outright it would leave them holding the port.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        // Its own process group, so that stop() can kill the workers too.
        ::setpgid(0, 0);
        ::dup2(in, 0);
        ::dup2(err, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(err);
    if (child < 0) {
        failure = std::string("fork failed: ") + std::strerror(errno);
        return false;
    }
    ::setpgid(child, child);
    pid_ = child;

    auto this_run = [&] {
        const std::string text = log();
        return text.substr(std::min(run_start, text.size()));
    };
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            exit_code_ = exit_code_of(status);
            const std::string text = this_run();
            port_taken = text.find("Address already in use") != std::string::npos;
            failure = std::string(port_taken ? address() + " is taken; " : "") + "kamailio exited with " + std::to_string(*exit_code_) + " while starting:\n" + tail(text, 4000);
            return false;
        }
        const PortHolders holders = udp_port_holders(pid_, sip_port_);
        if (holders.others) {
            stop();
            port_taken = true;
            failure = address() + " is taken by another process";
            return false;
        }
        if (holders.ours)
            return true;
        std::this_thread::sleep_for(kPoll);
    }
    stop();
    failure = "kamailio did not bind " + address() + " within " + std::to_string(kStartLimit.count()) + " s:\n" +
              tail(this_run(), 4000);
    return false;
}

// Waits at most `limit` for the main process; it ends its workers first.
void KamailioPeer::reap(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || done < 0) {
            if (done == pid_)
                exit_code_ = exit_code_of(status);
            pid_ = 0;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(kPoll);
    }
}

void KamailioPeer::stop()
{
    if (pid_ <= 0)
        return;
    const pid_t group = pid_;
    ::kill(pid_, SIGTERM);
    reap(std::chrono::duration_cast<std::chrono::milliseconds>(kStopGrace));
    if (pid_ > 0) {
        // Still unreaped, so the group's id cannot have been reused.
        ::kill(-group, SIGKILL);
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_)
            exit_code_ = exit_code_of(status);
        pid_ = 0;
    }
    // The main process ends before its workers do, and they hold the port
    // until they are gone: a restart on it must wait for them. While one is
    // left the group's id is not given to another process.
    ::kill(-group, SIGKILL);
    for (int i = 0; i < 200 && ::kill(-group, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

#else

// The Windows build runs under Wine; Kamailio is not driven from there.
fs::path KamailioPeer::executable()
{
    return {};
}

bool KamailioPeer::available()
{
    return false;
}

const std::string& KamailioPeer::unavailable_reason()
{
    static const std::string reason = "Kamailio is run by the Linux build of the tests only";
    return reason;
}

bool KamailioPeer::start()
{
    error_ = unavailable_reason();
    return false;
}

void KamailioPeer::stop() {}

#endif
