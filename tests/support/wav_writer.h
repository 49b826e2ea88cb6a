#pragma once

#include <cstdint>
#include <string>

// Builds WAV file bytes for tests: a RIFF/WAVE header with the given format
// chunk and a data chunk of `frames` frames of silence.
struct WavSpec {
    std::uint16_t format_tag = 1;      // 1 PCM, 3 float, 7 mu-law, 0xFFFE extensible
    std::uint16_t sub_format = 1;      // extensible only: 1 PCM, 3 float
    std::uint16_t channels = 1;
    std::uint32_t rate = 16000;
    std::uint16_t bits = 16;
    std::uint32_t frames = 16000;
};

std::string make_wav_bytes(const WavSpec& format);
