// The cost of hearing: the speech model's load time and resident memory,
// and the CPU it takes per second of audio (the real-time factor) for one
// line, and for several lines transcribing at once, as the checks do it
// (a recording at the line's 8 kHz, read, brought up to 16 kHz and heard
// whole, then matched).
//
//   bench_speech_model [--model DIR] [--lines N] [--rounds N]
//
// Defaults: the model scripts/setup fetched for the tests, 8 lines, 3
// recordings each. The recording is a spoken not-in-service announcement
// (Open JTalk, telephone band). Run under `taskset -c 0,1` for a 2-core
// machine. Lines must keep up with checks that end every 10 s or so: the
// 8-line wall time per second of audio must stay well under 1/8 × 10 s of
// audio per 10 s, i.e. cpu_rtf_lines × lines / cores below 1.

#include "bench_output.h"

#include "engine/check/default_keywords.h"
#include "speech/model_loader.h"
#include "speech/voice_guidance.h"
#include "support/audio_fixture.h"
#include "support/real_speech_model.h"
#include "support/spoken_audio.h"
#include "support/temp_work_dir.h"

#include <sched.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double status_mb(const std::string& key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    }
    return 0.0;
}

unsigned usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return std::thread::hardware_concurrency();
    return static_cast<unsigned>(CPU_COUNT(&set));
}

} // namespace

int main(int argc, char** argv)
{
    constexpr const char* name = "bench_speech_model";
    std::string model_dir = real_speech::directory().string();
    int lines = 8;
    int rounds = 3;
    CLI::App app{"Load time, memory and real-time factor of the speech model.", name};
    app.add_option("--model", model_dir, "Model folder, default the tests' model");
    app.add_option("--lines", lines, "Lines transcribing at once, default 8")->check(CLI::Range(1, 64));
    app.add_option("--rounds", rounds, "Recordings per line, default 3")->check(CLI::Range(1, 1000));
    if (auto done = bench::parse(app, argc, argv))
        return *done;
    std::FILE* out = bench::figures_apart();
    if (const std::string why = spoken::unavailable(); !why.empty())
        return bench::fail(name, why);
    TempWorkDir dir;
    spoken::speak("おかけになった電話番号は現在使われておりません。番号をお確かめになっておかけ直しください。",
                  spoken::voices().front(), false, "recording.wav");
    const double audio_s = audio::read_wav("recording.wav").seconds();

    const double rss_before = status_mb("VmRSS");
    const double load_start = wall_seconds();
    std::shared_ptr<speech::Model> model;
    try {
        model = speech::load_model(model_dir);
    } catch (const speech::SpeechError& e) {
        return bench::fail(name, e.what());
    }
    const double load_ms = (wall_seconds() - load_start) * 1000.0;
    const double rss_model = status_mb("VmRSS") - rss_before;

    const speech::KeywordLists defaults{default_keywords::not_service, default_keywords::number_error,
                                        default_keywords::voicemail, nullptr};
    const auto hear = [&](int count, bool& all_hit) {
        for (int i = 0; i < count; ++i) {
            std::string text;
            std::ostringstream trace;
            all_hit = speech::detect_voice_guidance(*model, &defaults, "recording.wav", text, trace) ==
                          speech::AnnouncementClass::not_in_service &&
                      all_hit;
        }
    };

    bool warm = true;
    hear(1, warm);   // the first run also sets up ONNX Runtime's kernels
    bool one_hit = true;
    double cpu = cpu_seconds();
    double wall = wall_seconds();
    hear(rounds, one_hit);
    const double one_cpu_rtf = (cpu_seconds() - cpu) / (rounds * audio_s);
    const double one_wall_rtf = (wall_seconds() - wall) / (rounds * audio_s);

    std::vector<char> hits(static_cast<std::size_t>(lines), 1);
    cpu = cpu_seconds();
    wall = wall_seconds();
    {
        std::vector<std::jthread> workers;
        for (int l = 0; l < lines; ++l) {
            workers.emplace_back([&, l] {
                bool hit = true;
                hear(rounds, hit);
                hits[static_cast<std::size_t>(l)] = hit;
            });
        }
    }
    const double heard_s = lines * rounds * audio_s;
    const double lines_cpu_rtf = (cpu_seconds() - cpu) / heard_s;
    const double lines_wall_rtf = (wall_seconds() - wall) / heard_s;

    char text[200];
    std::snprintf(text, sizeof(text), "model %s; recording %.2f s at 8 kHz; %d rounds; %u cores usable",
                  model_dir.c_str(), audio_s, rounds, usable_cores());
    bench::note(text, out);
    bench::Figures(name)
        .add("load_ms", load_ms, 0)
        .add("model_rss_mb", rss_model, 0)
        .add("audio_s", audio_s, 2)
        .add("cpu_rtf_one_line", one_cpu_rtf, 3)
        .add("wall_rtf_one_line", one_wall_rtf, 3)
        .add("lines", lines)
        .add("cpu_rtf_lines", lines_cpu_rtf, 3)
        .add("wall_rtf_lines", lines_wall_rtf, 3)
        .add("peak_rss_mb", status_mb("VmHWM"), 0)
        .print(out);
    for (const char hit : hits)
        one_hit = one_hit && hit;
    if (!one_hit)
        return bench::fail(name, "the announcement was not heard as not in service every time");
    return bench::kMeasured;
}
