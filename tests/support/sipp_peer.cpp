/*
 * Runs sipp as the far end of SIP calls in a test. start() has prepare_scenario() settle the
 * scenario text and the globals, picks ports, and hands over to launch(), which turns them into a
 * command line and polls until the ports are bound or the process ends. A pid_ above zero means a
 * process is held; launch(), wait() and stop() clear it when that process is gone, and exit_code_
 * keeps the status that the retry loop and report() read. In the POSIX build sipp is a direct
 * child followed with waitpid, while in the Windows build it is a host process outside Wine,
 * followed through files that a shell script writes. The helpers at the end build matching options
 * and accounts for the common peers.
 */
#include "sipp_peer.h"

#include "child_process.h"
#include "host_shell.h"

#include "temp_work_dir.h"
#include "udp_sockets.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include "wine_host.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// Used up by lost port races and failed port picks; any other failed launch ends the loop in
// start() at once.
constexpr int kStartAttempts = 8;
constexpr auto kStartLimit = 5s;
constexpr auto kStopGrace = 2s;
constexpr auto kPoll = 10ms;

// Makes the log prefix of each peer in this process distinct, even when two run the same scenario.
// It is atomic so that peers may be constructed on different threads.
std::atomic<int> instance_counter{0};

#ifdef _WIN32
int open_udp()
{
    // Winsock must be started before the first socket call, or that call fails.
    wine_host::start_winsock();
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Mapped to -1 so that the shared code below can test fd < 0 on both platforms.
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
void close_udp(int fd)
{
    ::closesocket(static_cast<SOCKET>(fd));
}
#else
int open_udp()
{
    // Close-on-exec keeps a probing socket out of any process another thread starts meanwhile,
    // where it would go on holding the port.
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}
void close_udp(int fd)
{
    ::close(fd);
}
#endif

// A UDP socket bound to loopback; port 0 lets the system choose.
// Returns the descriptor and stores the bound port, or -1.
int bind_udp(int port, int& bound)
{
    int fd = open_udp();
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, kLoopback, &addr.sin_addr);
    // A port already in use ends here. pick_ports() takes that as a normal outcome and tries
    // another one.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close_udp(fd);
        return -1;
    }
    // With port 0, addr still holds 0 after bind, so the port the system chose has to be read
    // back.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    bound = ntohs(addr.sin_port);
    return fd;
}

// Free ports for SIP and for media (sipp binds media and media + 2).
// The sockets are held until all are chosen so that they differ; sipp
// may still lose a race for them, which start() retries.
bool pick_ports(int& sip, int& media)
{
    // Every socket opened here stays in this list until release(), including those of rejected
    // candidates, so the system cannot offer the same port twice.
    std::vector<int> held;
    auto release = [&held] {
        for (int fd : held)
            close_udp(fd);
    };
    int fd = bind_udp(0, sip);
    if (fd < 0)
        return false;
    held.push_back(fd);
    for (int attempt = 0; attempt < 50; ++attempt) {
        int port = 0;
        fd = bind_udp(0, port);
        if (fd < 0)
            break;
        held.push_back(fd);
        int second = 0;
        // The upper port has to fit in 16 bits: 65534 + 2 = 65536 would be cut to 0 in bind_udp(),
        // which asks for just any port and would seem to succeed.
        if (port + 2 > 65535)
            continue;
        // Only the system's choice of the lower port is free; the upper one must be exactly two
        // above it. If it is taken, the loop goes on with a new lower port.
        int fd2 = bind_udp(port + 2, second);
        if (fd2 >= 0) {
            held.push_back(fd2);
            media = port;
            // sipp binds these ports itself, so they have to be let go before it is launched.
            release();
            return true;
        }
    }
    release();
    return false;
}

#ifndef _WIN32
// UDP ports bound by sockets among `inodes`.
std::set<int> udp_ports(const std::set<std::string>& inodes)
{
    // Keeping only the sockets of the given inodes means that a port bound by some other process
    // does not count as sipp's.
    std::set<int> ports;
    for (const UdpSocketEntry& entry : udp_sockets())
        if (inodes.count(entry.inode))
            ports.insert(entry.port);
    return ports;
}

#endif

// A scenario's elements without the <scenario> wrapper, split into what
// comes before its first <recv>, that recv's attributes and actions, and
// the rest.
struct ScenarioParts {
    std::string prefix;
    // Raw text after "<recv", with its leading space and without the closing slash, so it can be
    // put straight behind "<recv" again.
    std::string attributes;
    // The inside of the <action> element; stays empty when the recv is self-closing or has no
    // actions.
    std::string actions;
    std::string rest;
};

// Works by plain text search, not by parsing XML, so the tags must be spelled exactly as searched
// for. It returns false when there is no <scenario> element, no <recv> inside it, or no </recv>
// for one that is not self-closing.
bool split_scenario(const std::string& text, ScenarioParts& parts)
{
    size_t open = text.find("<scenario");
    size_t body = open == std::string::npos ? open : text.find('>', open);
    size_t close = text.rfind("</scenario>");
    size_t recv = body == std::string::npos ? body : text.find("<recv", body);
    if (recv == std::string::npos || close == std::string::npos || recv > close)
        return false;
    size_t tag_end = text.find('>', recv);
    parts.prefix = text.substr(body + 1, recv - body - 1);
    // In <recv ... /> the character before '>' is the slash; such an element has no body and no
    // </recv> to look for.
    bool self_closing = text[tag_end - 1] == '/';
    // The 5 is the length of "<recv". For <recv request="INVITE"> the '>' is 22 characters further
    // on, so 22 - 5 = 17 characters are taken: the space and request="INVITE".
    parts.attributes = text.substr(recv + 5, tag_end - recv - 5 - (self_closing ? 1 : 0));
    size_t after = tag_end + 1;
    if (!self_closing) {
        size_t end = text.find("</recv>", tag_end);
        if (end == std::string::npos)
            return false;
        std::string inner = text.substr(tag_end + 1, end - tag_end - 1);
        size_t a = inner.find("<action>");
        size_t b = inner.find("</action>");
        if (a != std::string::npos && b != std::string::npos)
            parts.actions = inner.substr(a + 8, b - a - 8);
        after = end + 7;
    }
    parts.rest = text.substr(after, close - after);
    return true;
}

// One scenario serving both: the first request of a Call-ID is a
// REGISTER or an INVITE, and each goes its own way. The registrar's last
// label jumps past the call part.
std::string with_registrar(const std::string& registrar, const std::string& call, std::string& failure)
{
    ScenarioParts reg;
    ScenarioParts inv;
    if (!split_scenario(registrar, reg) || !split_scenario(call, inv)) {
        failure = "cannot splice the registrar into the scenario";
        return {};
    }
    // This exact attribute is looked for in the call's first recv, so a scenario that starts with
    // another request, or writes the attribute differently, is turned down.
    const std::string request = "request=\"INVITE\"";
    size_t at = inv.attributes.find(request);
    const std::string done = "<label id=\"reg_done\"/>";
    size_t done_at = reg.rest.find(done);
    if (at == std::string::npos || done_at == std::string::npos) {
        failure = "the scenario must start by receiving an INVITE";
        return {};
    }
    // One recv has to accept both methods, because sipp cannot know in advance which kind of
    // request opens a new Call-ID.
    inv.attributes.replace(at, request.size(), "request=\"REGISTER|INVITE\" regexp_match=\"true\"");
    // The label is written again at the very end, behind the call part. Left here as well it would
    // be defined twice, and the registrar's jump to it would not clear the call part.
    reg.rest.erase(done_at, done.size());
    // The merged recv runs the actions of both scenarios. Its ereg sets incoming_call only for an
    // INVITE, and the nop then jumps to the call part; for a REGISTER the variable stays unset and
    // control falls through to the registrar's steps, which jump to reg_done. Before the first
    // recv only the call's own prefix is kept.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scenario name=\"with_registrar\">\n" + inv.prefix +
           "<recv" + inv.attributes + ">\n    <action>\n" +
           "      <ereg regexp=\"^INVITE\" search_in=\"msg\" assign_to=\"incoming_call\"/>\n" + reg.actions + inv.actions +
           "    </action>\n  </recv>\n  <nop test=\"incoming_call\" next=\"incoming_call\"/>\n" + reg.rest +
           "\n  <label id=\"incoming_call\"/>\n" + inv.rest + "\n  " + done + "\n</scenario>\n";
}

// Keeps the end of the text, where the latest events are. The marker line comes on top of the
// limit.
std::string tail(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    return "[...]\n" + text.substr(text.size() - limit);
}

}  // namespace

// The working directory is stored now, so a later change of directory does not move the logs or
// break the reading of them.
SippPeer::SippPeer(SippOptions options) : options_(std::move(options)), dir_(fs::current_path())
{
    // For example, final_code.xml gives the name final_code, and the first peer of the process
    // then becomes final_code_1.
    if (options_.name.empty())
        options_.name = fs::path(options_.scenario).stem().string();
    options_.name += "_" + std::to_string(++instance_counter);
}

// Without this a test that returns early would leave sipp running and its ports taken.
SippPeer::~SippPeer()
{
    stop();
}

fs::path SippPeer::executable()
{
#ifdef _WIN32
    // Under Wine, the host's sipp runs beside the test program.
    static const fs::path found = [] {
        // Without Wine there is no host that could run sipp, and the empty path makes start() fail
        // and SKIP_WITHOUT_SIPP skip the test.
        if (!wine_host::present())
            return fs::path();
        for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
            const fs::path candidate = wine_host::windows_path(std::string(dir) + "/sipp");
            if (fs::exists(candidate))
                return candidate;
        }
        return fs::path();
    }();
    return found;
#else
    // Looked up once per process, so a PATH changed after the first call has no effect.
    static const fs::path found = [] {
        const char* path = std::getenv("PATH");
        std::istringstream dirs(path ? path : "/usr/bin:/bin");
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            // An empty entry in PATH stands for the current directory.
            fs::path candidate = fs::path(dir.empty() ? "." : dir) / "sipp";
            if (::access(candidate.c_str(), X_OK) == 0)
                return fs::absolute(candidate);
        }
        return fs::path();
    }();
    return found;
#endif
}

fs::path SippPeer::scenario_dir()
{
    return BRENVIK_TEST_SCENARIOS;
}

// Every trace, the scenario copy and the Wine build's pid and exit files get their names here, so
// a second start() of the same peer uses the same files again.
fs::path SippPeer::log_path(const char* suffix) const
{
    return dir_ / (options_.name + suffix);
}

fs::path SippPeer::message_log() const
{
    return log_path("_messages.log");
}

fs::path SippPeer::error_log() const
{
    return log_path("_errors.log");
}

std::string SippPeer::address() const
{
    return std::string(kLoopback) + ":" + std::to_string(sip_port_);
}

std::string SippPeer::uri(const std::string& user) const
{
    return "sip:" + user + "@" + address();
}

// Fills scenario_ and globals_, which arguments() reads, so it must succeed before launch(). The
// order matters: the registrar is spliced in first, so that its globals and placeholders are
// handled along with the call's.
bool SippPeer::prepare_scenario(std::string& failure)
{
    scenario_ = options_.scenario;
    // A bare file name is looked up in the scenario directory; anything with a directory part,
    // even ./x.xml, is used as given.
    if (!scenario_.has_parent_path())
        scenario_ = scenario_dir() / scenario_;
    std::string text = TempWorkDir::read_file(scenario_);
    // A missing file and an empty one look the same here, and both are refused.
    if (text.empty()) {
        failure = "cannot read scenario " + scenario_.string();
        return false;
    }

    // sipp can read the original file as long as nothing in its text is changed.
    bool copy = !options_.substitutions.empty();
    if (options_.registrar) {
        text = with_registrar(TempWorkDir::read_file(scenario_dir() / "registrar.xml"), text, failure);
        if (text.empty())
            return false;
        copy = true;
    }

    // sipp stops at a global it cannot turn into a number.
    globals_ = options_.globals;
    // Takes the comma-separated list of each Global element: with "ring_ms,x" declared and ring_ms
    // set to 500 by the test, try_emplace leaves 500 alone and adds x as 0.
    static const std::regex declaration(R"re(<Global\s+variables\s*=\s*"([^"]*)")re");
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
        std::istringstream names((*it)[1].str());
        std::string name;
        while (std::getline(names, name, ','))
            if (!name.empty())
                globals_.try_emplace(name, "0");
    }

    for (const auto& [name, value] : options_.substitutions) {
        std::string placeholder = "{{" + name + "}}";
        // The search goes on behind the inserted value, so a value that contains its own
        // placeholder cannot make this loop endless.
        for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
            text.replace(at, placeholder.size(), value);
    }
    // A forgotten substitution is reported here by name, before sipp is started with a scenario it
    // cannot use.
    if (auto left = text.find("{{"); left != std::string::npos) {
        failure = "scenario " + scenario_.filename().string() + " needs a substitution for " +
                  text.substr(left, text.find("}}", left) + 2 - left);
        return false;
    }
    if (!copy)
        return true;
    scenario_ = log_path(".xml");
    TempWorkDir::write_file(scenario_, text);
    return true;
}

// The first element is the program itself, as launch() needs it for execv or for the host's shell.
// Paths go through host_path() because in the Wine build sipp runs on the host, outside Wine.
std::vector<std::string> SippPeer::arguments() const
{
    std::vector<std::string> args = {host_path(executable()), "-sf", host_path(scenario_)};
    if (!options_.remote.empty())
        args.push_back(options_.remote);
    // Loopback only: SIP, media and the control socket.
    std::vector<std::string> fixed = {
        "-i", kLoopback, "-mi", kLoopback, "-ci", kLoopback,
        "-p", std::to_string(sip_port_), "-mp", std::to_string(media_port_),
        "-m", std::to_string(options_.calls),
        "-timeout", std::to_string(options_.timeout.count()) + "s", "-timeout_error",
        // Without a terminal sipp must not read the keyboard.
        "-nostdin",
        "-trace_msg", "-message_file", host_path(message_log()),
        "-trace_err", "-error_file", host_path(error_log()),
        "-trace_logs", "-log_file", host_path(log_path("_logs.log")),
        "-trace_screen", "-screen_file", host_path(log_path("_screen.log")),
    };
    args.insert(args.end(), fixed.begin(), fixed.end());
    if (options_.rtp_echo)
        args.push_back("-rtp_echo");
    for (const auto& [name, value] : options_.keys)
        args.insert(args.end(), {"-key", name, value});
    // Taken from globals_, not from the options, so that the zero defaults are passed too.
    for (const auto& [name, value] : globals_)
        args.insert(args.end(), {"-set", name, value});
    args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());
    return args;
}

bool SippPeer::start()
{
    error_.clear();
    // The object tracks a single pid; a second launch would lose hold of the first process.
    if (running()) {
        error_ = "already started";
        return false;
    }
    if (executable().empty()) {
        error_ = "sipp is not installed";
        return false;
    }
    std::string failure;
    if (!prepare_scenario(failure)) {
        error_ = failure;
        return false;
    }
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (!pick_ports(sip_port_, media_port_)) {
            failure = "no free UDP ports on loopback";
            continue;
        }
        // A fixed port replaces the picked one on every attempt. If it is still taken, the retries
        // try it again, each time with new media ports.
        if (options_.port)
            sip_port_ = options_.port;
        if (launch(failure))
            return true;
        // Only a lost race for a port is worth another try. When launch() failed before sipp ran,
        // exit_code_ is empty, which also differs from kCannotBind and ends the loop.
        if (exit_code_ != kCannotBind)
            break;
    }
    error_ = failure;
    return false;
}

// sipp ended before it was seen listening: a client may be done with its
// calls by then; anything else is a failed start.
bool SippPeer::ended_while_starting(std::string& failure) const
{
    // Callers set exit_code_ first, as it is dereferenced here. For a server even exit code 0 is a
    // failure at this point, since the test has not had its turn yet.
    if (!options_.remote.empty() && (*exit_code_ == kAllCallsSucceeded || *exit_code_ == kSomeCallFailed))
        return true;
    // The error trace is preferred; stderr stands in when sipp ended before writing one, for
    // example over a bad argument.
    failure = "sipp exited with " + std::to_string(*exit_code_) + " while starting:\n" + (errors().empty() ? stderr_text() : errors());
    return false;
}

// The process is stopped as well, so a failed start leaves nothing running.
bool SippPeer::gave_up_starting(std::string& failure)
{
    failure = "sipp did not bind its ports within " + std::to_string(kStartLimit.count()) + " s:\n" + stderr_text();
    stop();
    return false;
}

#ifndef _WIN32
bool SippPeer::launch(std::string& failure)
{
    exit_code_.reset();
    // Everything the child needs is prepared before fork: only system
    // calls happen between fork and exec.
    std::vector<std::string> args = arguments();
    // Holds pointers into the strings of args, which therefore must stay alive and unchanged until
    // execv.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);

    // Close-on-exec drops these descriptors in sipp, while the copies dup2 makes on 0, 1 and 2 do
    // not carry the flag and stay open.
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Truncated on each launch, so the text in a failure message belongs to the latest attempt.
    int err = ::open(log_path("_stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || err < 0) {
        failure = std::string("cannot open sipp's standard streams: ") + std::strerror(errno);
        for (int fd : {in, out, err})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    // Taken before the fork, so the child can tell whether its parent is still the same.
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child == 0) {
        // Dies with the test process, whatever ends it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come. The child
        // then already has another parent and leaves by itself.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    if (child < 0) {
        failure = std::string("fork failed: ") + std::strerror(errno);
        return false;
    }
    pid_ = child;

    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The exit is checked before the ports, so an early end is reported with its code instead
        // of running into the time limit.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped and its pid may be given to another process, so it must
            // not be signalled any more.
            pid_ = 0;
            exit_code_ = exit_code_of(status);
            return ended_while_starting(failure);
        }
        if (listening())
            return true;
        std::this_thread::sleep_for(kPoll);
    }
    return gave_up_starting(failure);
}

bool SippPeer::listening() const
{
    // All three ports are required, since sipp may have bound SIP but not media yet. With media
    // port 6000 they are the SIP port, 6000 and 6002.
    std::set<int> ports = udp_ports(socket_inodes(pid_));
    return ports.count(sip_port_) && ports.count(media_port_) && ports.count(media_port_ + 2);
}
#else
namespace {

// A number a host shell wrote into a file, once the file is there.
std::optional<int> read_number(const fs::path& file)
{
    // Gives nothing while the file is missing or holds no number, which the polling loops take as
    // "not yet".
    std::ifstream in(file);
    int value = 0;
    if (in >> value)
        return value;
    return std::nullopt;
}

// The pid belongs to the host, so the host's own kill has to send the signal. A failure to start
// it is ignored; callers go by the exit file instead.
void signal_host(int pid, const char* signal)
{
    std::string ignored;
    wine_host::spawn({"/bin/kill", signal, std::to_string(pid)}, ignored);
}

// Runs sipp (the arguments after the first four) in the working directory
// $1 with stderr to $2, writes its pid to $3 and, once it ends, its exit
// status (128 + N for signal N) to $4. Wine gives no handle to a host
// process, so these files are how the test waits for it.
constexpr const char* kLaunchScript =
    "dir=$1 err=$2 pid=$3 status=$4; shift 4\n"
    "cd \"$dir\" || exit 1\n"
    "exec </dev/null >/dev/null 2>\"$err\"\n"
    "\"$@\" &\n"
    "echo $! >\"$pid.new\" && mv \"$pid.new\" \"$pid\"\n"
    "wait $!\n"
    "echo $? >\"$status.new\" && mv \"$status.new\" \"$status\"\n";

}  // namespace

bool SippPeer::launch(std::string& failure)
{
    exit_code_.reset();
    const fs::path pid_file = log_path(".pid");
    const fs::path exit_file = log_path(".exit");
    // A retry uses the same file names. An exit file left from the attempt before would be read as
    // the end of the new process.
    std::error_code ec;
    fs::remove(pid_file, ec);
    fs::remove(exit_file, ec);
    // After -c and the script, "sh" fills $0 and the next four are $1 to $4; what follows them is
    // the sipp command that the script runs after its shift.
    std::vector<std::string> command = {"/bin/sh", "-c", kLaunchScript, "sh", host_path(dir_),
                                        host_path(log_path("_stderr.log")), host_path(pid_file), host_path(exit_file)};
    const std::vector<std::string> args = arguments();
    command.insert(command.end(), args.begin(), args.end());
    if (!wine_host::spawn(command, failure))
        return false;

    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The shell writes the pid some time after spawn() returns, so it is looked for on each
        // pass until it shows up.
        if (pid_ <= 0) {
            if (auto pid = read_number(pid_file))
                pid_ = *pid;
        }
        // Checked even while the pid is unknown, as a short-lived sipp may have ended before its
        // pid file was seen.
        if (auto code = read_number(exit_file)) {
            pid_ = 0;
            exit_code_ = code;
            return ended_while_starting(failure);
        }
        if (pid_ > 0 && listening())
            return true;
        std::this_thread::sleep_for(kPoll);
    }
    return gave_up_starting(failure);
}

bool SippPeer::listening() const
{
    // The ports are asked for without a pid, so launch() looks at the exit file first and calls
    // this only once sipp's pid is known.
    std::set<int> ports = wine_host::bound_udp_ports();
    return ports.count(sip_port_) && ports.count(media_port_) && ports.count(media_port_ + 2);
}
#endif

// Polls instead of blocking, so that the limit holds. The process is checked before the clock, so
// a limit of 0 still makes one check. With no process held it returns the last exit code at once,
// or nothing if there is none.
std::optional<int> SippPeer::wait(std::chrono::milliseconds limit)
{
#ifndef _WIN32
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exit_code_ = exit_code_of(status);
            pid_ = 0;
            break;
        }
        // Happens when there is no such child to wait for. The pid is given up and exit_code_
        // stays empty, with the reason left in error_.
        if (done < 0) {
            error_ = std::string("waitpid failed: ") + std::strerror(errno);
            pid_ = 0;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
#else
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        // The script moves this file into place complete, so a number found here is the whole exit
        // status.
        if (auto code = read_number(log_path(".exit"))) {
            exit_code_ = code;
            pid_ = 0;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
#endif
    return exit_code_;
}

void SippPeer::stop()
{
#ifndef _WIN32
    // Makes a repeated call, such as the destructor's after an explicit stop(), do nothing.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    if (wait(std::chrono::duration_cast<std::chrono::milliseconds>(kStopGrace)))
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // May block, because SIGKILL cannot be caught or ignored. The call also reaps the child, which
    // would otherwise remain as a zombie.
    if (::waitpid(pid_, &status, 0) == pid_)
        exit_code_ = exit_code_of(status);
    pid_ = 0;
#else
    if (pid_ <= 0)
        return;
    signal_host(pid_, "-TERM");
    if (wait(std::chrono::duration_cast<std::chrono::milliseconds>(kStopGrace)))
        return;
    signal_host(pid_, "-KILL");
    // Gives the host's shell time to write the status, 137 for SIGKILL (128 + 9). The wait is
    // bounded because the exit file is the only sign of the end, and the pid is dropped either
    // way.
    wait(std::chrono::duration_cast<std::chrono::milliseconds>(kStopGrace));
    pid_ = 0;
#endif
}

std::string SippPeer::messages() const
{
    return TempWorkDir::read_file(message_log());
}

std::string SippPeer::errors() const
{
    return TempWorkDir::read_file(error_log());
}

std::string SippPeer::stderr_text() const
{
    return TempWorkDir::read_file(log_path("_stderr.log"));
}

// Reads the logs anew on each call, so it also works while sipp runs and then shows what has been
// written so far.
std::string SippPeer::report() const
{
    std::ostringstream out;
    out << "sipp " << options_.name << " (" << options_.scenario << ", SIP port " << sip_port_
        << ", media port " << media_port_ << ") exit code ";
    if (exit_code_)
        out << *exit_code_;
    else
        out << (running() ? "none, still running" : "none");
    // Set by this class rather than by sipp, for example when the scenario could not be prepared.
    if (!error_.empty())
        out << "\n--- harness ---\n" << error_;
    out << "\n--- error trace ---\n" << tail(errors(), 4000);
    out << "\n--- stderr ---\n" << tail(stderr_text(), 2000);
    out << "\n--- messages ---\n" << tail(messages(), 8000);
    return out.str();
}

// User 1001 and the default password match the keys in registrar_options() and busy_pbx_options();
// with another password on one side only, the digests no longer agree.
AccountRecord registrar_account(const std::string& server, const std::string& password)
{
    AccountRecord r;
    r.server = server;
    r.extension = "201";
    r.user = "1001";
    r.password = password;
    r.status = "登録中";
    return r;
}

SippOptions registrar_options(const std::string& password)
{
    SippOptions options;
    options.scenario = "registrar.xml";
    options.keys = {{"user", "1001"}, {"pass", password}};
    return options;
}

// calls stays at 1 here. Each registration uses up one call, so a test that registers and then
// dials has to raise it.
SippOptions busy_pbx_options(int ring_ms)
{
    SippOptions options;
    options.scenario = "final_code.xml";
    options.registrar = true;
    options.keys = {{"user", "1001"}, {"pass", "secret"}};
    options.substitutions = {{"code", "486"}, {"reason", "Busy Here"}};
    // Set explicitly, so the default of 0 for declared globals does not cut out the ringing.
    options.globals = {{"ring_ms", std::to_string(ring_ms)}};
    return options;
}

// Reads from the current directory at the time of the call, not from a peer's stored one.
int result_file_rows()
{
    const std::string text = TempWorkDir::read_file("result.csv");
    int rows = 0;
    // Counts line ends, so a last row without its CRLF is not included. A title and two rows give
    // 3 line ends and the result 2.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++rows;
    // A missing or empty file gives 0 rather than -1.
    return rows > 0 ? rows - 1 : 0;
}
