#pragma once

// Test audio: tones made with sox, WAV reading and tone measurement.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace audio_probe {

// A sine tone as a file sox understands by its type: "ul" and "al" raw
// G.711 at 8 kHz, "wav" PCM 16-bit mono 16 kHz.
inline void make_tone(const std::string& path, const std::string& type, double seconds, int hz)
{
    const std::string rate = type == "wav" ? "16000 -b 16" : "8000";
    const std::string cmd = "sox -n -r " + rate + " -c 1 -t " + type + " " + path + " synth " +
                            std::to_string(seconds) + " sine " + std::to_string(hz) + " vol 0.5";
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("sox failed: " + cmd);
}

struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    std::vector<int16_t> samples;
};

inline Wav read_wav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t p) { return uint32_t(b[p]) | uint32_t(b[p + 1]) << 8 | uint32_t(b[p + 2]) << 16 | uint32_t(b[p + 3]) << 24; };
    auto u16 = [&](size_t p) { return uint16_t(b[p] | b[p + 1] << 8); };
    Wav wav;
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF")
        return wav;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const std::string id(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos) + 4);
        const uint32_t size = u32(pos + 4);
        if (id == "fmt ") {
            wav.channels = u16(pos + 10);
            wav.rate = u32(pos + 12);
            wav.bits = u16(pos + 22);
        } else if (id == "data") {
            const size_t n = std::min<size_t>(size, b.size() - pos - 8) / 2;
            for (size_t i = 0; i < n; ++i)
                wav.samples.push_back(static_cast<int16_t>(u16(pos + 8 + 2 * i)));
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return wav;
}

// Power of `hz` in a block (Goertzel), normalised to the block's energy.
inline double tone_share(const int16_t* x, size_t n, double hz, double rate)
{
    const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += double(x[i]) * x[i];
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return energy > 0 ? power / (energy * n / 2) : 0;
}

// Seconds of the recording, in 20 ms blocks, that carry mainly `hz`.
inline double tone_seconds(const Wav& wav, double hz)
{
    const size_t block = wav.rate / 50;
    size_t hits = 0;
    for (size_t at = 0; block && at + block <= wav.samples.size(); at += block) {
        double energy = 0;
        for (size_t i = 0; i < block; ++i)
            energy += double(wav.samples[at + i]) * wav.samples[at + i];
        const bool loud = std::sqrt(energy / block) > 1000;
        if (loud && tone_share(&wav.samples[at], block, hz, wav.rate) > 0.5)
            ++hits;
    }
    return hits * 0.02;
}

} // namespace audio_probe
