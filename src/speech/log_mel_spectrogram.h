#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace speech {

// The log-mel features Whisper hears: 16 kHz audio in a 30 s window, 80
// Slaney mel bands of a 400-point Hann STFT every 160 samples, log10,
// clamped to 8 below the loudest and scaled as Whisper was trained.
class LogMelSpectrogram {
public:
    static constexpr int sample_rate = 16000;
    static constexpr int bands = 80;
    static constexpr int frames = 3000;   // 30 s
    static constexpr std::size_t window_samples = 480000;

    LogMelSpectrogram();

    // bands × frames values, band after band. `audio` (at most
    // window_samples, values in [-1, 1]) is padded with silence; only the
    // frames that hold audio are computed.
    std::vector<float> features(std::span<const float> audio) const;

private:
    std::vector<float> cos_;      // DFT tables, bin after bin
    std::vector<float> sin_;
    std::vector<float> filters_;  // bands × bins
};

} // namespace speech
