// The answering machine detector on the full labelled set (machines with
// and without a beep, people answering once or twice), and its CPU time
// per second of recording: the whole scan of a WAV file as the number
// check runs it (reading, resampling 16 kHz to 8 kHz, the VAD and the
// Goertzel bank).
//
//   bench_answering_machine [rounds]
//
// Prints the confusion table, every clip judged wrongly, and the CPU
// figure over `rounds` scans of each clip (default 3).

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
    const char* name;
    int total = 0;
    int machine = 0;
    int beep = 0;   // judged by the beep
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: bench_answering_machine [rounds]\n");
        return 2;
    }
    TempWorkDir dir;
    const std::vector<clips::Clip> set = clips::labelled_set(clips::Size::Full, "cache");
    if (set.empty()) {
        std::fprintf(stderr, "espeak-ng and sox are needed (scripts/setup installs them)\n");
        return 1;
    }

    Row rows[] = {{"machine, beep"}, {"machine, no beep"}, {"person"}};
    double cpu = 0.0;
    double audio_seconds = 0.0;
    int wrong_beep_hz = 0;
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
            ++wrong_beep_hz;
        if (found.has_value() != clip.machine)
            std::printf("  wrong: %-32s %s\n", clip.name.c_str(),
                        found ? (beep ? ("beep " + std::to_string(found->beep_hz) + " Hz").c_str() : "greeting")
                              : "person");
    }
    std::printf("\n%-18s %6s %20s %12s\n", "clips", "count", "machine (by beep)", "person");
    for (const Row& r : rows)
        std::printf("%-18s %6d %13d (%4d) %12d   %5.1f %% judged machine\n", r.name, r.total, r.machine, r.beep,
                    r.total - r.machine, r.total ? 100.0 * r.machine / r.total : 0.0);
    std::printf("beeps found at a frequency more than 3 Hz off: %d\n", wrong_beep_hz);
    const double per_second_ms = cpu / audio_seconds * 1000.0;
    std::printf("\n%.0f s of recordings scanned: %.3f ms CPU per second of recording (%.3f %% of the call)\n",
                audio_seconds, per_second_ms, per_second_ms / 10.0);
    return 0;
}
