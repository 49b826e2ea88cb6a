#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

// What the announcement check learns from a WAV header. Only RIFF/WAVE files
// holding integer PCM count as readable; anything else is `absent`.
struct WavCheck {
    enum class Kind { duration, error_channels, error_bitdepth, error_framerate, absent };

    Kind kind = Kind::absent;
    std::int64_t tenths = 0;    // duration in tenths of a second (kind == duration)

    bool ok() const { return kind == Kind::duration; }
    double seconds() const { return static_cast<double>(tenths) / 10.0; }
    std::string seconds_text() const;   // always one decimal: "3.0"
};

// Header facts of a readable WAV file.
struct WavInfo {
    int channels = 0;
    int sample_width = 0;       // bytes per sample
    int frame_rate = 0;
    std::int64_t frames = 0;
};

// Reads the header of `file`. Returns false with the reader's message in
// `error` when the file is not a RIFF/WAVE file of integer PCM.
bool read_wav_info(const std::filesystem::path& file, WavInfo& info, std::string& error);

// Checks `file` against the announcement format (PCM mono 16-bit 16000 Hz):
// channels first, then sample width, then rate. Each refusal writes its
// trace line to `trace`.
WavCheck get_wav_duration(const std::filesystem::path& file, std::ostream& trace);
WavCheck get_wav_duration(const std::filesystem::path& file);   // traces to standard output

// Seconds of frames/rate to the nearest tenth, an exact tie to the even tenth.
std::int64_t round_to_tenths(std::int64_t frames, int rate);
