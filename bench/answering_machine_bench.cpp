// The answering machine detector on the full labelled set (machines with
// and without a beep, people answering once or twice), and its CPU time
// per second of recording: the whole scan of a WAV file as the number
// check runs it (reading, resampling 16 kHz to 8 kHz, the speech
// probability and the Goertzel bank).
//
//   bench_answering_machine [rounds]
//
// Prints one figure line per kind of clip (the confusion table), a note
// for every clip judged wrongly, and the CPU figure over `rounds` scans of
// each clip (default 3). Goals: no person judged a machine, at least 95 %
// of the machines with a beep and 80 % of those without found, and well
// under 10 ms of CPU per second of recording.

#include "bench_output.h"

#include "support/answer_clips.h"
#include "support/audio_fixture.h"
#include "support/temp_work_dir.h"

#include "speech/answering_machine_detector.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

double cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Row {
    const char* kind;
    int total = 0;
    int machine = 0;
    int beep = 0;   // judged by the beep
};

} // namespace

int main(int argc, char** argv)
{
    constexpr const char* name = "bench_answering_machine";
    int rounds = 3;
    CLI::App app{"The answering machine detector on the labelled set, and its CPU per second of recording.", name};
    app.add_option("rounds", rounds, "Scans of each clip, default 3")->check(CLI::Range(1, 1000));
    if (auto done = bench::parse(app, argc, argv))
        return *done;
    TempWorkDir dir;
    const std::vector<clips::Clip> set = clips::labelled_set(clips::Size::Full, "cache");
    if (set.empty())
        return bench::fail(name, "espeak-ng and sox are needed (scripts/setup installs them)");

    Row rows[] = {{"machine_beep"}, {"machine_no_beep"}, {"person"}};
    double cpu = 0.0;
    double audio_seconds = 0.0;
    int beep_hz_off = 0;
    for (const clips::Clip& clip : set) {
        audio::write_wav("recording.wav", clip.samples, clips::kRate);
        std::optional<speech::MachineAnswer> found;
        const double start = cpu_seconds();
        for (int i = 0; i < rounds; ++i)
            found = speech::AnsweringMachineDetector::scan("recording.wav");
        cpu += cpu_seconds() - start;
        audio_seconds += rounds * static_cast<double>(clip.samples.size()) / clips::kRate;

        Row& row = rows[clip.machine ? (clip.beep_hz ? 0 : 1) : 2];
        ++row.total;
        const bool beep = found && found->cue == speech::MachineAnswer::Cue::Beep;
        row.machine += found.has_value();
        row.beep += beep;
        if (beep && clip.beep_hz && std::abs(found->beep_hz - clip.beep_hz) > 3)
            ++beep_hz_off;
        if (found.has_value() != clip.machine)
            bench::note("wrong: " + clip.name + " judged " +
                        (found ? (beep ? "beep " + std::to_string(found->beep_hz) + " Hz" : "greeting") : "person"));
    }
    for (const Row& r : rows)
        bench::Figures(name)
            .add("clips", r.kind)
            .add("count", r.total)
            .add("machine", r.machine)
            .add("by_beep", r.beep)
            .add("person", r.total - r.machine)
            .add("machine_pct", r.total ? 100.0 * r.machine / r.total : 0.0, 1)
            .print();
    const double per_second_ms = cpu / audio_seconds * 1000.0;
    bench::Figures(name)
        .add("clips", "all")
        .add("rounds", rounds)
        .add("seconds_scanned", audio_seconds, 0)
        .add("beep_hz_off", beep_hz_off)
        .add("ms_per_second", per_second_ms, 3)
        .add("of_call_pct", per_second_ms / 10.0, 3)
        .print();
    return bench::kMeasured;
}
