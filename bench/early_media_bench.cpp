// Many calls at once in early media against SIPp: CPU time of this process
// per call-second (receiving, decoding, resampling to 16 kHz and writing
// the recordings) and the recorded length against the streamed length.
//
//   bench_early_media [--poll MS] [--quality Q] [--invite-interval MS]
//                     [--max-pending N] [--watch] [seconds] [calls...]
//   (--help for the details)
//
// Defaults: 10 s streamed per call; 8, 16 and 32 calls; SpeexDSP quality
// 3; the endpoint's own INVITE pacing. Without --poll every count runs
// twice: workers polling every 50 ms as the number check does, and workers
// looking only every second, which leaves the layer's own cost.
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

#include "platform/wav_info.h"
#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"
#include "voip/recorder.h"

#include <arpa/inet.h>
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

struct Options {
    double stream_s = 10.0;
    int quality = 3;
    std::optional<unsigned> invite_interval_ms;
    std::optional<unsigned> max_pending;
    bool watch = false;
};

struct Round {
    int calls = 0;
    int poll_ms = 0;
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
    double min_ratio = 1e9, max_ratio = 0, sum_ratio = 0;
};

// One worker as the number check runs it: place the call, poll, record
// from the 183 on, cancel once the stream has had time to end.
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

void worker(voip::Account& account, const std::string& target, int index, double stream_s, int poll_ms,
            std::atomic<int>& recording_calls, double& held_s, Placing& placing)
{
    voip::Call call(account);
    try {
        call.makeCall(target, voip::CallOpParam(true));
    } catch (const voip::Error& e) {
        placing.failed(e.what());
        return;
    }
    ++placing.placed;
    voip::AudioMediaRecorder recorder;
    bool recording = false;
    Clock::time_point since;
    const auto hold = std::chrono::duration<double>(stream_s + 0.6);
    const auto give_up = Clock::now() + hold + std::chrono::seconds(15);
    while (Clock::now() < give_up) {
        auto info = call.getInfo();
        if (info.state == voip::PJSIP_INV_STATE_DISCONNECTED)
            break;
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
        // Slow pollers still start recording promptly.
        std::this_thread::sleep_for(std::chrono::milliseconds(recording ? poll_ms : 50));
    }
}

Round run(int calls, int poll_ms, const Options& opt)
{
    const double stream_s = opt.stream_s;
    Round round;
    round.calls = calls;
    round.poll_ms = poll_ms;
    SippOptions options;
    options.scenario = "early_media.xml";    // 183, far_end.ul streamed once, waits for CANCEL
    options.calls = calls;
    options.timeout = std::chrono::seconds(static_cast<int>(stream_s) + 60);
    options.extra_args = {"-l", std::to_string(calls)};
    SippPeer peer(options);
    if (!peer.start()) {
        round.lost = calls;
        round.failure = "SIPp did not start: " + peer.error();
        return round;
    }

    voip::Endpoint ep;
    ep.libCreate();
    voip::EpConfig config;
    config.logConfig.level = 1;
    config.medConfig.resampleQuality = opt.quality;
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
    std::atomic<int> recording_calls{0};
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
                             poll_ms, std::ref(recording_calls), std::ref(held[static_cast<size_t>(i)]),
                             std::ref(placing));
    // The media window: from 1 s after every call records to 1 s before the streams end.
    while (recording_calls < calls && Clock::now() - started < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double window_s = stream_s - 3.0;
    if (recording_calls == calls && window_s > 0.5) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Times a = cpu_times();
        const auto ta = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(window_s));
        const Times b = cpu_times();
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

bench::Figures figures(const Round& r)
{
    const double cs = r.call_seconds > 0 ? r.call_seconds : 1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    bench::Figures f("bench_early_media");
    f.add("calls", r.calls).add("poll_ms", r.poll_ms).add("placed", r.placed).add("recorded", r.recorded);
    f.add("lost", r.lost).add("call_s", r.call_seconds, 1);
    f.add("media_ms", r.media_call_seconds > 0 ? r.media_cpu * 1000 / r.media_call_seconds : nan, 3);
    f.add("call_ms", (r.user + r.system) * 1000 / cs, 3).add("call_user_ms", r.user * 1000 / cs, 3);
    f.add("call_sys_ms", r.system * 1000 / cs, 3);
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
    CLI::App app{"Many calls at once in early media against SIPp: CPU of this process per call-second "
                 "(media: a window in the middle of the streams; call: the whole calls) and the recorded "
                 "length against the streamed length. Without --poll every count runs twice: workers "
                 "polling every 50 ms, and every 1000 ms.",
                 name};
    app.add_option("--poll", poll, "Workers poll their call every MS milliseconds")->check(CLI::Range(1, 60000));
    app.add_option("--quality", opt.quality, "SpeexDSP resampler quality, default 3")->check(CLI::Range(0, 10));
    app.add_option("--invite-interval", opt.invite_interval_ms, "Least spacing of INVITEs in ms (0: none)")
        ->check(CLI::Range(0, 10000));
    app.add_option("--max-pending", opt.max_pending, "Most INVITEs waiting for an answer (0: unbounded)")
        ->check(CLI::Range(0, 100000));
    app.add_flag("--watch", opt.watch, "Sample the SIP socket's receive queue every ms (costs CPU)");
    app.add_option("seconds", opt.stream_s, "Seconds streamed per call, default 10 (media needs at least 4)")
        ->check(CLI::Range(1.0, 3600.0));
    app.add_option("calls", counts, "Calls at once per round, default 8 16 32")->check(CLI::Range(1, 2000));
    if (auto done = bench::parse(app, argc, argv))
        return *done;
    if (counts.empty())
        counts = {8, 16, 32};
    const std::vector<int> polls = poll ? std::vector<int>{*poll} : std::vector<int>{50, 1000};
    if (SippPeer::executable().empty())
        return bench::fail(name, "SIPp is not installed (Debian: sip-tester)");
    TempWorkDir dir;
    audio::write_g711_tone("far_end.ul", 1000.0, opt.stream_s, 0.5, audio::Law::Ulaw);
    const voip::UaConfig pacing;
    char text[256];
    std::snprintf(text, sizeof(text),
                  "early media: %.1f s of PCMU streamed per call, recorded as 16 kHz WAV, resampler quality %d; "
                  "INVITEs at least %u ms apart, at most %u waiting (0: unbounded)",
                  opt.stream_s, opt.quality, opt.invite_interval_ms.value_or(pacing.inviteIntervalMsec),
                  opt.max_pending.value_or(pacing.maxPendingInvites));
    bench::note(text);
    bench::note("*_ms: CPU of this process in ms per call-second; *_pct: recorded/streamed length");
    int asked = 0;
    int lost = 0;
    for (int calls : counts)
        for (int poll_ms : polls) {
            Round round;
            try {
                round = run(calls, poll_ms, opt);
            } catch (const voip::Error& e) {
                return bench::fail(name, std::string("the SIP endpoint failed: ") + e.what());
            }
            asked += calls;
            lost += round.lost;
            if (!round.failure.empty())
                return bench::fail(name, round.failure);
            figures(round).print();
        }
    if (lost > 0)
        return bench::fail(name, std::to_string(lost) + " of " + std::to_string(asked) + " calls lost");
    return bench::kMeasured;
}
