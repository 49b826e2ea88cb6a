/*
 * Turns audio into a fixed-size grid of log-mel values. The constructor builds the windowed DFT
 * tables and the mel filters once; features() then only reads them, taking each frame through DFT,
 * power, filters and logarithm. A final pass over the whole grid clamps and scales it, because the
 * loudest value is known only after the last frame.
 */
#include "speech/log_mel_spectrogram.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace speech {

namespace {

// At 16 kHz a frame is 25 ms long and starts 10 ms after the one before; the 201 bins lie 40 Hz
// apart, from 0 to 8000 Hz.
constexpr int n_fft = 400;
constexpr int hop = 160;
constexpr int bins = n_fft / 2 + 1;

// Slaney's mel scale: linear below 1 kHz, logarithmic above.
double hertz_to_mel(double hz)
{
    // Both pieces meet here: 3 * 1000 / 200 = 15. mel_to_hertz repeats these constants and must
    // change with them.
    constexpr double min_log_hz = 1000.0;
    constexpr double min_log_mel = 15.0;
    const double logstep = 27.0 / std::log(6.4);
    if (hz >= min_log_hz)
        return min_log_mel + std::log(hz / min_log_hz) * logstep;
    return 3.0 * hz / 200.0;
}

double mel_to_hertz(double mel)
{
    constexpr double min_log_hz = 1000.0;
    constexpr double min_log_mel = 15.0;
    const double logstep = std::log(6.4) / 27.0;
    if (mel >= min_log_mel)
        return min_log_hz * std::exp(logstep * (mel - min_log_mel));
    return 200.0 * mel / 3.0;
}

} // namespace

// sin_ and filters_ are sized in declaration order, so cos_ must stay declared before sin_.
LogMelSpectrogram::LogMelSpectrogram()
    : cos_(static_cast<std::size_t>(bins) * n_fft), sin_(cos_.size()), filters_(static_cast<std::size_t>(bands) * bins)
{
    // The periodic Hann window folded into the DFT tables.
    for (int k = 0; k < bins; ++k) {
        for (int n = 0; n < n_fft; ++n) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / n_fft);
            const double angle = 2.0 * std::numbers::pi * k * n / n_fft;
            cos_[static_cast<std::size_t>(k) * n_fft + n] = static_cast<float>(window * std::cos(angle));
            sin_[static_cast<std::size_t>(k) * n_fft + n] = static_cast<float>(window * std::sin(angle));
        }
    }
    // Triangles between mel-spaced edges from 0 Hz to 8 kHz, each scaled to
    // the same area (Slaney's norm).
    const double mel_min = hertz_to_mel(0.0);
    const double mel_max = hertz_to_mel(sample_rate / 2.0);
    // Band m rises from edge m to its peak at edge m + 1 and falls to edge m + 2, so 80 bands need
    // 82 edges.
    std::vector<double> edges(bands + 2);
    for (int i = 0; i < bands + 2; ++i)
        edges[i] = mel_to_hertz(mel_min + (mel_max - mel_min) * i / (bands + 1));
    for (int m = 0; m < bands; ++m) {
        // A triangle of this height over its own width has area 1, so wide high bands do not
        // outweigh narrow low ones.
        const double norm = 2.0 / (edges[m + 2] - edges[m]);
        for (int k = 0; k < bins; ++k) {
            const double hz = static_cast<double>(sample_rate) / 2.0 * k / (bins - 1);
            const double down = (hz - edges[m]) / (edges[m + 1] - edges[m]);
            const double up = (edges[m + 2] - hz) / (edges[m + 2] - edges[m + 1]);
            // Outside the triangle one of the slopes is negative, and the clamp makes the weight
            // 0.
            filters_[static_cast<std::size_t>(m) * bins + k] =
                static_cast<float>(std::max(0.0, std::min(down, up)) * norm);
        }
    }
}

std::vector<float> LogMelSpectrogram::features(std::span<const float> audio) const
{
    if (audio.size() > window_samples)
        audio = audio.first(window_samples);
    const auto length = static_cast<std::ptrdiff_t>(audio.size());
    constexpr auto padded = static_cast<std::ptrdiff_t>(window_samples);
    // The window centred on each frame, reflected at the ends of the padded
    // 30 s; past the audio it holds silence.
    const auto sample = [&](std::ptrdiff_t i) -> float {
        // Mirrors without repeating the end sample: -1 reads 1, and 480000 reads 479998.
        if (i < 0)
            i = -i;
        if (i >= padded)
            i = 2 * (padded - 1) - i;
        return i < length ? audio[static_cast<std::size_t>(i)] : 0.0f;
    };

    constexpr float floor_log = -10.0f;   // log10 of the smallest power counted
    std::vector<float> out(static_cast<std::size_t>(bands) * frames, floor_log);
    std::vector<float> frame(n_fft);
    std::vector<float> power(bins);
    float loudest = floor_log;
    for (int t = 0; t < frames; ++t) {
        const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(t) * hop - n_fft / 2;
        // Starts grow with t, so the later frames lie past the audio too. With 16000 samples,
        // frame 101 starts at 15960 and is computed; frame 102 starts at 16120 and ends the loop.
        if (start >= length && start > 0)
            break;   // silence from here on: the floor
        for (int n = 0; n < n_fft; ++n)
            frame[n] = sample(start + n);
        for (int k = 0; k < bins; ++k) {
            const float* c = &cos_[static_cast<std::size_t>(k) * n_fft];
            const float* s = &sin_[static_cast<std::size_t>(k) * n_fft];
            float re = 0.0f;
            float im = 0.0f;
            for (int n = 0; n < n_fft; ++n) {
                re += frame[n] * c[n];
                im += frame[n] * s[n];
            }
            power[k] = re * re + im * im;
        }
        for (int m = 0; m < bands; ++m) {
            const float* f = &filters_[static_cast<std::size_t>(m) * bins];
            float mel = 0.0f;
            for (int k = 0; k < bins; ++k)
                mel += f[k] * power[k];
            // The 1e-10 keeps log10 away from zero and equals floor_log, so computed silence
            // matches the frames left out.
            const float value = std::log10(std::max(mel, 1e-10f));
            out[static_cast<std::size_t>(m) * frames + t] = value;
            loudest = std::max(loudest, value);
        }
    }
    // With a loudest value of 0, the results run from (-8 + 4) / 4 = -1 to 1. Pure silence has
    // loudest -10 and comes out as -1.5 everywhere.
    const float lowest = loudest - 8.0f;
    for (float& value : out)
        value = (std::max(value, lowest) + 4.0f) / 4.0f;
    return out;
}

} // namespace speech
