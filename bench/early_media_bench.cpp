// Many calls at once in early media against SIPp: CPU time of this process
// per call-second (receiving, decoding, resampling to 16 kHz and writing
// the recordings) and the recorded length against the streamed length.
//
//   bench_early_media [--poll MS] [--quality Q] [seconds] [calls...]
//
// Defaults: 10 s streamed per call; 8, 16 and 32 calls; SpeexDSP quality
// 3. Without --poll every count runs twice: workers polling every 50 ms as
// the number check does, and workers looking only every second, which
// leaves the layer's own cost.
//
// Two CPU figures: "media" over a window in the middle of the stream, when
// every call is recording (receiving, resampling, writing), and "call"
// over the whole of the calls, with their set-up, recorder files and
// tear-down, divided by the recorded call-seconds.

#include "support/audio_fixture.h"
#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"

#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"
#include "voip/recorder.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

struct Round {
    int calls = 0;
    int poll_ms = 0;
    int recorded = 0;
    double call_seconds = 0;
    double user = 0, system = 0;
    double media_cpu = 0, media_call_seconds = 0;
    double min_ratio = 1e9, max_ratio = 0, sum_ratio = 0;
};

// One worker as the number check runs it: place the call, poll, record
// from the 183 on, cancel once the stream has had time to end.
void worker(voip::Account& account, const std::string& target, int index, double stream_s, int poll_ms,
            std::atomic<int>& recording_calls, double& held_s)
{
    voip::Call call(account);
    call.makeCall(target, voip::CallOpParam(true));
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
            recorder.createRecorder("rec_" + std::to_string(index) + ".wav");
            call.getAudioMedia(-1).startTransmit(recorder);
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

Round run(int calls, double stream_s, int poll_ms, int quality)
{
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
        std::fprintf(stderr, "sipp: %s\n", peer.error().c_str());
        return round;
    }

    voip::Endpoint ep;
    ep.libCreate();
    voip::EpConfig config;
    config.logConfig.level = 1;
    config.medConfig.resampleQuality = quality;
    ep.libInit(config);
    ep.transportCreate(voip::PJSIP_TRANSPORT_UDP, voip::TransportConfig{});
    ep.libStart();
    voip::Account account;
    voip::AccountConfig account_config;
    account_config.idUri = "sip:1001@127.0.0.1";
    account.create(account_config);

    std::vector<double> held(static_cast<size_t>(calls), 0.0);
    std::atomic<int> recording_calls{0};
    const Times before = cpu_times();
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < calls; ++i)
        threads.emplace_back(worker, std::ref(account), peer.uri("03" + std::to_string(10000000 + i)), i, stream_s,
                             poll_ms, std::ref(recording_calls), std::ref(held[static_cast<size_t>(i)]));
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
    round.user = after.user - before.user;
    round.system = after.system - before.system;
    for (double h : held)
        round.call_seconds += h;
    ep.libDestroy();
    peer.wait(std::chrono::seconds(5));

    for (int i = 0; i < calls; ++i) {
        const auto path = "rec_" + std::to_string(i) + ".wav";
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        std::filesystem::remove(path, ec);
        if (size <= 44)
            continue;
        const double ratio = double(size - 44) / 32000.0 / stream_s;
        ++round.recorded;
        round.min_ratio = std::min(round.min_ratio, ratio);
        round.max_ratio = std::max(round.max_ratio, ratio);
        round.sum_ratio += ratio;
    }
    return round;
}

void print(const Round& r)
{
    const double cs = r.call_seconds > 0 ? r.call_seconds : 1;
    const double ms = r.media_call_seconds > 0 ? r.media_call_seconds : 1;
    std::printf("%6d %7d %9d %12.1f %10.3f %10.3f %10.3f %10.3f", r.calls, r.poll_ms, r.recorded, r.call_seconds,
                r.media_cpu * 1000 / ms, (r.user + r.system) * 1000 / cs, r.user * 1000 / cs, r.system * 1000 / cs);
    if (r.recorded)
        std::printf("   %6.2f [%6.2f..%6.2f]\n", 100.0 * r.sum_ratio / r.recorded, 100.0 * r.min_ratio,
                    100.0 * r.max_ratio);
    else
        std::printf("   -\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    double stream_s = 10.0;
    bool have_seconds = false;
    int quality = 3;
    std::vector<int> polls{50, 1000};
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--poll") && i + 1 < argc)
            polls = {std::atoi(argv[++i])};
        else if (!std::strcmp(argv[i], "--quality") && i + 1 < argc)
            quality = std::atoi(argv[++i]);
        else if (!have_seconds && (have_seconds = true))
            stream_s = std::atof(argv[i]);
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty())
        counts = {8, 16, 32};
    if (SippPeer::executable().empty()) {
        std::fprintf(stderr, "sipp is not installed (Debian: sip-tester)\n");
        return 1;
    }
    TempWorkDir dir;
    audio::write_g711_tone("far_end.ul", 1000.0, stream_s, 0.5, audio::Law::Ulaw);
    std::printf("early media: %.1f s of PCMU streamed per call, recorded as 16 kHz WAV, resampler quality %d\n",
                stream_s, quality);
    std::printf("CPU of this process per call-second, in ms (goal: at most 0.5); recorded/streamed length in %%\n");
    std::printf("%6s %7s %9s %12s %10s %10s %10s %10s   %s\n", "calls", "poll_ms", "recorded", "call-seconds",
                "media", "call", "call-user", "call-sys", "recorded/streamed mean [min..max]");
    for (int calls : counts)
        for (int poll : polls)
            print(run(calls, stream_s, poll, quality));
    return 0;
}
