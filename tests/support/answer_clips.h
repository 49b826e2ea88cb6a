#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Labelled recordings of answered calls for the answering machine
// detector: Japanese speech from espeak-ng (resampled by sox), laid out as
// a machine's greeting (with or without a beep) or a person's short answer,
// with line noise and a G.711 round trip, as the recorder wrote them before
// it kept the line's 8 kHz (16-bit mono 16 kHz; the detector takes either).
namespace clips {

constexpr int kRate = 16000;

struct Clip {
    std::string name;
    bool machine = false;
    int beep_hz = 0;   // 0: no beep
    std::vector<int16_t> samples;
};

enum class Size {
    Small,   // 26 clips, for the unit test
    Full,    // every combination (177 clips), for the evaluation program
};

// The set, its speech made once per run and kept in `cache` (created when
// missing). Empty when espeak-ng or sox is missing.
std::vector<Clip> labelled_set(Size size, const std::filesystem::path& cache);

// A phrase spoken by espeak-ng's Japanese voice at `speed` words per
// minute, 8 kHz; cached in `cache`. Empty when the tools are missing.
std::vector<int16_t> spoken(const std::string& text, int speed, const std::filesystem::path& cache);

// Narrowband audio brought to those recordings' 16 kHz, with line noise at
// `noise_db` dBFS and the G.711 round trip (A-law when `alaw`).
std::vector<int16_t> as_recorded(const std::vector<int16_t>& narrowband, double noise_db, bool alaw, unsigned seed);

}  // namespace clips
