// CPU time of the fax and modem answer tone scan per second of recording:
// the whole scan of a WAV file as the number check runs it (reading,
// resampling 16 kHz to 8 kHz, SpanDSP's receiver), on recordings in which
// nothing is found, so every second of them is heard.
//
//   bench_answer_tone [seconds] [rounds]
//
// Defaults: a 12 s recording (the 7 s early-media limit plus an
// announcement), scanned 50 times. The goal is well under 1 % of the
// call's length: under 10 ms per second of recording.

#include "bench_output.h"

#include "support/audio_fixture.h"
#include "support/temp_work_dir.h"

#include "speech/answer_tone_detector.h"

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

double cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A voice-band mix that holds no answer signal: a 400 Hz ring-back, a 1 kHz
// tone and some noise.
std::vector<int16_t> busy_recording(double seconds, int rate)
{
    std::vector<int16_t> samples = audio::tone(400.0, seconds, 0.2, rate);
    const std::vector<int16_t> tone = audio::tone(1000.0, seconds, 0.1, rate);
    unsigned noise = 1;
    for (size_t i = 0; i < samples.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        samples[i] = static_cast<int16_t>(samples[i] + tone[i] + static_cast<int>((noise >> 16) % 2001) - 1000);
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    constexpr const char* name = "bench_answer_tone";
    double seconds = 12.0;
    int rounds = 50;
    CLI::App app{"CPU of the fax and modem answer tone scan per second of recording.", name};
    app.add_option("seconds", seconds, "Length of the recording, default 12")->check(CLI::Range(0.1, 3600.0));
    app.add_option("rounds", rounds, "Scans of each recording, default 50")->check(CLI::Range(1, 1000000));
    if (auto done = bench::parse(app, argc, argv))
        return *done;
    TempWorkDir dir;

    struct Recording {
        const char* name;
        const char* key;
        std::vector<int16_t> samples;
    };
    const Recording recordings[] = {
        {"silence", "silence", audio::silence(seconds, 16000)},
        {"tones and noise", "tones_and_noise", busy_recording(seconds, 16000)},
    };
    char text[128];
    std::snprintf(text, sizeof(text), "%d scans of a %.1f s recording (16 kHz mono); goal under 10 ms per second",
                  rounds, seconds);
    bench::note(text);
    for (const Recording& r : recordings) {
        audio::write_wav("recording.wav", r.samples, 16000);
        int found = 0;
        const double start = cpu_seconds();
        for (int i = 0; i < rounds; ++i)
            found += speech::AnswerToneDetector::scan("recording.wav").has_value();
        const double per_second_ms = (cpu_seconds() - start) / rounds / seconds * 1000.0;
        bench::Figures(name)
            .add("recording", r.key)
            .add("seconds", seconds, 1)
            .add("rounds", rounds)
            .add("ms_per_second", per_second_ms, 3)
            .add("of_call_pct", per_second_ms / 10.0, 3)
            .print();
        if (found)
            return bench::fail(name, std::string("a signal was found in \"") + r.name +
                                         "\": the scan stopped early and measured only part of it");
    }
    return bench::kMeasured;
}
