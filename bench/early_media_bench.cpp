// Many calls at once in early media against SIPp: CPU time of this process
// per call-second (receiving, decoding and writing the recordings at the
// line's 8 kHz) and the recorded length against the streamed length.
//
//   bench_early_media [--poll MS] [--invite-interval MS]
//                     [--max-pending N] [--watch] [seconds] [calls...]
//   (--help for the details)
//
// Defaults: 10 s streamed per call; 8, 16 and 32 calls; the endpoint's
// own INVITE pacing. Workers follow their calls as the
// number check does: each sleeps until its call changes or its limit comes.
// --poll MS has them poll every MS instead, as the check once did (every
// 50 ms); "wakeups" counts the workers' passes per call-second either way.
//
// Two CPU figures: "media" over a window in the middle of the stream, when
// every call is recording (receiving, resampling, writing), and "call"
// over the whole of the calls, with their set-up, recorder files and
// tear-down, divided by the recorded call-seconds.
//
// A call asked for whose recording is missing, unreadable or empty is lost
// (it was never placed, its 183 never arrived, or came too late). A round
// whose SIPp did not start, that placed no call or recorded nothing ends
// the benchmark with status 1 and the cause; lost calls give status 1 too. "rcvbuf" is how much the system's
// RcvbufErrors (/proc/net/snmp: datagrams dropped for a full receive
// buffer, any socket of the machine) grew during the round, "sip drops"
// what our SIP socket itself dropped (/proc/net/udp). --watch samples our
// SIP socket's receive queue every millisecond and prints its peak (it
// costs CPU: leave it off for the CPU figures).

#include "bench_output.h"

#include "support/audio_fixture.h"
#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"

#include "platform/decimal_text.h"
#include "platform/trace.h"
#include "platform/wav_info.h"
#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"
#include "voip/recorder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
    double user = 0;
    double system = 0;
};

Times cpu_times()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto sec = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return {sec(usage.ru_utime), sec(usage.ru_stime)};
}

// RcvbufErrors of the Udp line in /proc/net/snmp; -1 when unreadable.
long rcvbuf_errors()
{
    std::ifstream in("/proc/net/snmp");
    std::string titles, values;
    while (std::getline(in, titles) && std::getline(in, values)) {
        if (titles.rfind("Udp:", 0) != 0)
            continue;
        std::istringstream t(titles), v(values);
        for (std::string title, value; t >> title && v >> value;)
            if (title == "RcvbufErrors")
                return std::atol(value.c_str());
    }
    return -1;
}

// Receive queue (bytes) and drops of the UDP socket bound to "ip:port",
// from /proc/net/udp.
struct UdpSocketState {
    long rx_queue = 0;
    long drops = 0;
};

std::optional<UdpSocketState> udp_socket_state(const std::string& address)
{
    const auto colon = address.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    in_addr ip{};
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &ip);
    char local[32];
    std::snprintf(local, sizeof(local), "%08X:%04X", ip.s_addr, std::atoi(address.c_str() + colon + 1));
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, laddr, raddr, st, queues, skip;
        fields >> slot >> laddr >> raddr >> st >> queues;
        if (laddr != local)
            continue;
        for (int i = 0; i < 7; ++i)    // tr retrnsmt uid timeout inode ref pointer
            fields >> skip;
        UdpSocketState state;
        fields >> state.drops;
        state.rx_queue = std::strtol(queues.substr(queues.find(':') + 1).c_str(), nullptr, 16);
        return state;
    }
    return std::nullopt;
}

// CPU time in seconds that the kernel counted for one thread, or for
// every thread of a process (/proc/PID/task/*/schedstat: nanoseconds on
// the CPU); the same measure for this process and for baresip.
double thread_cpu(const std::string& task_dir)
{
    std::ifstream in(task_dir + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns / 1e9;
}

double process_cpu(int pid)
{
    double sum = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        sum += thread_cpu(task.path().string());
    return sum;
}

double threads_cpu(const std::vector<pid_t>& tids)
{
    double sum = 0;
    for (pid_t tid : tids)
        if (tid > 0)
            sum += thread_cpu("/proc/self/task/" + std::to_string(tid));
    return sum;
}

struct Options {
    double stream_s = 10.0;
    std::optional<unsigned> invite_interval_ms;
    std::optional<unsigned> max_pending;
    bool watch = false;
    bool baresip = false;
};

struct Round {
    int calls = 0;
    bool baresip = false;
    int poll_ms = 0;            // ours: 0 when the workers wait on their calls
    int placed = 0;
    int recorded = 0;
    int lost = 0;
    std::string failure;    // why the round measured nothing
    long rcvbuf_before = -1, rcvbuf_after = -1;
    long sip_drops = -1;
    long peak_queue = -1;
    double call_seconds = 0;
    double user = 0, system = 0;
    double media_cpu = 0, media_call_seconds = 0;
    double media_workers_cpu = -1;  // the workers' share of media_cpu
    long media_wakeups = -1;        // the workers' passes in the media window
    double min_ratio = 1e9, max_ratio = 0, sum_ratio = 0;
};

struct Placing {
    std::atomic<int> placed{0};
    std::mutex mutex;
    std::string first_error;

    void failed(const std::string& error)
    {
        std::lock_guard lock(mutex);
        if (first_error.empty())
            first_error = error;
    }
};

// One worker as the number check runs it: place the call, then every pass
// read the call and trace where it is; record from the 183 on, cancel once
// the stream has had time to end. Between passes it waits for the call's
// next change or its limit, or with `poll_ms` sleeps that long.
void worker(voip::Account& account, const std::string& target, int index, double stream_s, int poll_ms,
            std::atomic<int>& recording_calls, std::atomic<long>& passes, double& held_s, Placing& placing,
            pid_t& tid)
{
    tid = ::gettid();
    voip::Call call(account);
    try {
        call.makeCall(target, voip::CallOpParam(true));
    } catch (const voip::Error& e) {
        placing.failed(e.what());
        return;
    }
    ++placing.placed;
    voip::AudioMediaRecorder recorder;
    voip::CallInfo info;
    bool recording = false;
    Clock::time_point since;
    const auto hold = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stream_s + 0.6));
    const auto give_up = Clock::now() + hold + std::chrono::seconds(15);
    const std::string number = target.substr(4, target.find('@') - 4);
    while (Clock::now() < give_up) {
        passes.fetch_add(1, std::memory_order_relaxed);
        call.getInfo(info);
        if (info.state == voip::PJSIP_INV_STATE_DISCONNECTED)
            break;
        if (recording)
            trace([&] {
                return "[" + number + "] ガイダンス再生経過: " +
                       two_decimals(std::chrono::duration<double>(Clock::now() - since).count()) + " 秒";
            });
        if (!recording && info.lastStatusCode == 183) {
            try {
                recorder.createRecorder("rec_" + std::to_string(index) + ".wav");
                call.getAudioMedia(-1).startTransmit(recorder);
            } catch (const voip::Error& e) {
                placing.failed(e.what());
                break;      // no recording: lost
            }
            recording = true;
            since = Clock::now();
            ++recording_calls;
        }
        if (recording && Clock::now() - since >= hold) {
            call.hangup(voip::CallOpParam(true));
            held_s = std::chrono::duration<double>(Clock::now() - since).count();
            break;
        }
        if (poll_ms == 0) {
            const auto limit = recording ? since + hold : give_up;
            call.waitForChange(info.version, std::min(limit, give_up));
            continue;
        }
        // Slow pollers still start recording promptly.
        std::this_thread::sleep_for(std::chrono::milliseconds(recording ? poll_ms : 50));
    }
}

// The far ends of a round: 183, far_end.ul streamed once, then they wait
// for our CANCEL. Null, with the round marked lost, when SIPp cannot start.
std::unique_ptr<SippPeer> start_far_end(Round& round, double stream_s)
{
    SippOptions options;
    options.scenario = "early_media.xml";
    options.calls = round.calls;
    options.timeout = std::chrono::seconds(static_cast<int>(stream_s) + 60);
    options.extra_args = {"-l", std::to_string(round.calls)};
    auto peer = std::make_unique<SippPeer>(options);
    if (peer->start())
        return peer;
    round.lost = round.calls;
    round.failure = "SIPp did not start: " + peer->error();
    return nullptr;
}

Round run(int calls, int poll_ms, const Options& opt)
{
    const double stream_s = opt.stream_s;
    Round round;
    round.calls = calls;
    round.poll_ms = poll_ms;
    auto far_end = start_far_end(round, stream_s);
    if (!far_end)
        return round;
    SippPeer& peer = *far_end;

    voip::Endpoint ep;
    ep.libCreate();
    voip::EpConfig config;
    config.logConfig.level = 1;
    if (opt.invite_interval_ms)
        config.uaConfig.inviteIntervalMsec = *opt.invite_interval_ms;
    if (opt.max_pending)
        config.uaConfig.maxPendingInvites = *opt.max_pending;
    ep.libInit(config);
    ep.transportCreate(voip::PJSIP_TRANSPORT_UDP, voip::TransportConfig{});
    ep.libStart();
    voip::Account account;
    voip::AccountConfig account_config;
    account_config.idUri = "sip:1001@127.0.0.1";
    account.create(account_config);

    std::vector<double> held(static_cast<size_t>(calls), 0.0);
    std::vector<pid_t> tids(static_cast<size_t>(calls), 0);
    std::atomic<int> recording_calls{0};
    std::atomic<long> passes{0};
    Placing placing;
    round.rcvbuf_before = rcvbuf_errors();
    std::atomic<bool> watching{opt.watch};
    std::thread watcher;
    if (opt.watch)
        watcher = std::thread([&] {
            while (watching) {
                if (auto state = udp_socket_state(ep.sipAddress()))
                    round.peak_queue = std::max(round.peak_queue, state->rx_queue);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    const Times before = cpu_times();
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < calls; ++i)
        threads.emplace_back(worker, std::ref(account), peer.uri("03" + std::to_string(10000000 + i)), i, stream_s,
                             poll_ms, std::ref(recording_calls), std::ref(passes),
                             std::ref(held[static_cast<size_t>(i)]), std::ref(placing),
                             std::ref(tids[static_cast<size_t>(i)]));
    // The media window: from 1 s after every call records to 1 s before the streams end.
    while (recording_calls < calls && Clock::now() - started < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double window_s = stream_s - 3.0;
    if (recording_calls == calls && window_s > 0.5) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Times a = cpu_times();
        const double workers_a = threads_cpu(tids);
        const long passes_a = passes;
        const auto ta = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(window_s));
        const Times b = cpu_times();
        round.media_workers_cpu = threads_cpu(tids) - workers_a;
        round.media_wakeups = passes - passes_a;
        round.media_cpu = (b.user + b.system) - (a.user + a.system);
        round.media_call_seconds = calls * std::chrono::duration<double>(Clock::now() - ta).count();
    }
    for (auto& t : threads)
        t.join();
    const Times after = cpu_times();
    watching = false;
    if (watcher.joinable())
        watcher.join();
    round.user = after.user - before.user;
    round.system = after.system - before.system;
    for (double h : held)
        round.call_seconds += h;
    if (auto state = udp_socket_state(ep.sipAddress()))
        round.sip_drops = state->drops;
    ep.libDestroy();
    peer.wait(std::chrono::seconds(5));
    round.rcvbuf_after = rcvbuf_errors();

    for (int i = 0; i < calls; ++i) {
        const auto path = "rec_" + std::to_string(i) + ".wav";
        WavInfo info;
        std::string error;
        const bool readable = read_wav_info(path, info, error) && info.frame_rate > 0 && info.frames > 0;
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (!readable) {
            ++round.lost;
            continue;
        }
        const double ratio = double(info.frames) / info.frame_rate / stream_s;
        ++round.recorded;
        round.min_ratio = std::min(round.min_ratio, ratio);
        round.max_ratio = std::max(round.max_ratio, ratio);
        round.sum_ratio += ratio;
    }
    round.placed = placing.placed;
    if (round.placed == 0)
        round.failure = "no call was placed: " + placing.first_error;
    else if (round.recorded == 0)
        round.failure = "nothing was recorded (no 183 reached a recorder)" +
                        (placing.first_error.empty() ? std::string() : ": " + placing.first_error);
    return round;
}

// A free UDP port on 127.0.0.1 (free when asked; taken by someone else
// afterwards only by bad luck).
int free_udp_port()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

void send_udp(int port, const std::string& text)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::close(fd);
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The same calls placed by baresip (Debian baresip-core) through its
// console, with the audio it receives written to WAV by its sndfile module:
// the modules g711, cons and sndfile, and account and menu, without which
// baresip has no account and no dial command. Its CPU is counted over the
// same window. sndfile names its files by the second the call started, so
// calls of the same second share a file: "recorded" counts the calls whose
// audio baresip reported established, not files.
Round run_baresip(int calls, const Options& opt)
{
    const double stream_s = opt.stream_s;
    Round round;
    round.calls = calls;
    round.baresip = true;
    auto far_end = start_far_end(round, stream_s);
    if (!far_end)
        return round;
    SippPeer& peer = *far_end;
    const auto dir = std::filesystem::current_path() / "baresip";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "rec");
    const int sip_port = free_udp_port();
    const int console_port = free_udp_port();
    {
        std::ofstream config(dir / "config");
        config << "poll_method epoll\n"
               << "sip_listen 127.0.0.1:" << sip_port << "\n"
               << "net_interface 127.0.0.1\n"
               << "call_max_calls " << calls + 8 << "\n"
               << "audio_player\naudio_source\naudio_alert\n"
               << "module_path /usr/lib/baresip/modules\n"
               << "module g711.so\nmodule cons.so\nmodule account.so\nmodule menu.so\nmodule sndfile.so\n"
               << "cons_listen 127.0.0.1:" << console_port << "\n"
               << "snd_path " << (dir / "rec").string() << "\n";
        std::ofstream(dir / "accounts") << "<sip:1001@127.0.0.1>;regint=0\n";
        std::ofstream(dir / "contacts");
    }
    const std::string log = (dir / "out.txt").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::execlp("baresip", "baresip", "-f", dir.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    if (pid < 0) {
        round.lost = calls;
        round.failure = "baresip did not start: fork failed";
        return round;
    }
    auto ended = [&] {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == pid;
    };
    const auto started = Clock::now();
    while (read_text(log).find("baresip is ready") == std::string::npos) {
        if (ended() || Clock::now() - started > std::chrono::seconds(10)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            round.lost = calls;
            round.failure = "baresip did not start: " + read_text(log);
            return round;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double cpu_before = process_cpu(pid);
    const auto dialled = Clock::now();
    for (int i = 0; i < calls; ++i) {
        send_udp(console_port, "/dial " + peer.uri("03" + std::to_string(10000000 + i)) + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(4));   // as our pacing
    }
    const std::string established = "incoming rtp for 'audio' established";
    while (count_of(read_text(log), established) < static_cast<std::size_t>(calls) &&
           Clock::now() - dialled < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string text = read_text(log);
    round.placed = static_cast<int>(count_of(text, "call: connecting to"));
    round.recorded = static_cast<int>(count_of(text, established));
    const double window_s = stream_s - 3.0;
    if (round.recorded == calls && window_s > 0.5) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double a = process_cpu(pid);
        const auto ta = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(window_s));
        round.media_cpu = process_cpu(pid) - a;
        round.media_call_seconds = calls * std::chrono::duration<double>(Clock::now() - ta).count();
    }
    // Hold until the streams have ended, as our workers do, then quit
    // (baresip cancels its calls).
    const auto hold_until = dialled + std::chrono::duration<double>(stream_s + 0.6);
    std::this_thread::sleep_for(hold_until - Clock::now());
    const double cpu_after = process_cpu(pid);
    round.call_seconds = calls * std::chrono::duration<double>(Clock::now() - dialled).count();
    round.user = cpu_after - cpu_before;    // user and system together
    send_udp(console_port, "/quit\n");
    for (auto until = Clock::now() + std::chrono::seconds(5); !ended();) {
        if (Clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    peer.wait(std::chrono::seconds(5));
    round.lost = calls - round.recorded;
    round.min_ratio = round.max_ratio = round.sum_ratio = std::numeric_limits<double>::quiet_NaN();
    if (round.placed == 0)
        round.failure = "no call was placed by baresip: " + text.substr(0, 300);
    else if (round.recorded == 0)
        round.failure = "nothing was recorded by baresip";
    return round;
}

bench::Figures figures(const Round& r)
{
    const double cs = r.call_seconds > 0 ? r.call_seconds : 1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    bench::Figures f("bench_early_media");
    const bool ours = !r.baresip;
    f.add("client", ours ? "ours" : "baresip").add("calls", r.calls);
    f.add("follow", ours ? (r.poll_ms ? "poll" : "wait") : "-").add("poll_ms", r.poll_ms);
    f.add("placed", r.placed).add("recorded", r.recorded);
    f.add("lost", r.lost).add("call_s", r.call_seconds, 1);
    f.add("media_ms", r.media_call_seconds > 0 ? r.media_cpu * 1000 / r.media_call_seconds : nan, 3);
    f.add("media_workers_ms",
          r.media_workers_cpu >= 0 && r.media_call_seconds > 0 ? r.media_workers_cpu * 1000 / r.media_call_seconds : nan, 3);
    f.add("workers_pct",
          r.media_workers_cpu >= 0 && r.media_cpu > 0 ? 100.0 * r.media_workers_cpu / r.media_cpu : nan, 1);
    f.add("wakeups",
          r.media_wakeups >= 0 && r.media_call_seconds > 0 ? double(r.media_wakeups) / r.media_call_seconds : nan, 2);
    f.add("call_ms", (r.user + r.system) * 1000 / cs, 3);
    f.add("call_user_ms", ours ? r.user * 1000 / cs : nan, 3);
    f.add("call_sys_ms", ours ? r.system * 1000 / cs : nan, 3);
    f.add("recorded_pct", r.recorded ? 100.0 * r.sum_ratio / r.recorded : nan, 2);
    f.add("min_pct", r.recorded ? 100.0 * r.min_ratio : nan, 2).add("max_pct", r.recorded ? 100.0 * r.max_ratio : nan, 2);
    f.add("rcvbuf_before", static_cast<long long>(r.rcvbuf_before));
    f.add("rcvbuf_after", static_cast<long long>(r.rcvbuf_after));
    f.add("sip_drops", static_cast<long long>(r.sip_drops));
    f.add("peak_sip_queue_b", static_cast<long long>(r.peak_queue));
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    constexpr const char* name = "bench_early_media";
    Options opt;
    std::optional<int> poll;
    std::vector<int> counts;
    CLI::App app{"Many calls at once in early media against SIPp: CPU of the calling process per call-second "
                 "(media: a window in the middle of the streams; call: the whole calls) and the recorded "
                 "length against the streamed length. Workers wait for their call's next change or limit; "
                 "with --poll they poll it instead.",
                 name};
    app.add_option("--poll", poll, "Workers poll their call every MS milliseconds instead of waiting on it")
        ->check(CLI::Range(1, 60000));
    app.add_option("--invite-interval", opt.invite_interval_ms, "Least spacing of INVITEs in ms (0: none)")
        ->check(CLI::Range(0, 10000));
    app.add_option("--max-pending", opt.max_pending, "Most INVITEs waiting for an answer (0: unbounded)")
        ->check(CLI::Range(0, 100000));
    app.add_flag("--watch", opt.watch, "Sample the SIP socket's receive queue every ms (costs CPU)");
    app.add_flag("--baresip", opt.baresip,
                 "Place the same calls with baresip (Debian baresip-core) instead, recording with its sndfile module");
    app.add_option("seconds", opt.stream_s, "Seconds streamed per call, default 10 (media needs at least 4)")
        ->check(CLI::Range(1.0, 3600.0));
    app.add_option("calls", counts, "Calls at once per round, default 8 16 32")->check(CLI::Range(1, 2000));
    if (auto done = bench::parse(app, argc, argv))
        return *done;
    if (counts.empty())
        counts = {8, 16, 32};
    const int poll_ms = poll.value_or(0);
    if (SippPeer::executable().empty())
        return bench::fail(name, "SIPp is not installed (Debian: sip-tester)");
    if (opt.baresip && std::system("command -v baresip > /dev/null") != 0)
        return bench::fail(name, "baresip is not installed (Debian: baresip-core)");
    TempWorkDir dir;
    // The workers trace as the headless command does without --verbose:
    // their lines go nowhere, and whatever else reaches standard output
    // would bury the figures.
    set_trace_shown(false);
    std::FILE* out = bench::figures_apart();
    audio::write_g711_tone("far_end.ul", 1000.0, opt.stream_s, 0.5, audio::Law::Ulaw);
    const voip::UaConfig pacing;
    char text[256];
    if (opt.baresip)
        std::snprintf(text, sizeof(text),
                      "early media: %.1f s of PCMU streamed per call, placed by baresip, which writes it to WAV "
                      "with its sndfile module; dialled 4 ms apart",
                      opt.stream_s);
    else
        std::snprintf(text, sizeof(text),
                      "early media: %.1f s of PCMU streamed per call, recorded as 8 kHz WAV; "
                      "INVITEs at least %u ms apart, at most %u waiting (0: unbounded)",
                      opt.stream_s, opt.invite_interval_ms.value_or(pacing.inviteIntervalMsec),
                      opt.max_pending.value_or(pacing.maxPendingInvites));
    bench::note(text, out);
    bench::note("*_ms: CPU of the calling process in ms per call-second; workers_pct: the workers' share of media_ms; "
                "wakeups: the workers' passes per call-second; min/max/recorded_pct: recorded/streamed length",
                out);
    int asked = 0;
    int lost = 0;
    for (int calls : counts) {
        Round round;
        try {
            round = opt.baresip ? run_baresip(calls, opt) : run(calls, poll_ms, opt);
        } catch (const voip::Error& e) {
            return bench::fail(name, std::string("the SIP endpoint failed: ") + e.what());
        }
        asked += calls;
        lost += round.lost;
        if (!round.failure.empty())
            return bench::fail(name, round.failure);
        figures(round).print(out);
    }
    if (lost > 0)
        return bench::fail(name, std::to_string(lost) + " of " + std::to_string(asked) + " calls lost");
    return bench::kMeasured;
}
