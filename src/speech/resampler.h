#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct SpeexResamplerState_;

namespace speech {

// Brings audio from one rate to another with SpeexDSP. Recordings come
// from G.711, so a light filter is enough. At the same rate the samples
// pass through untouched.
class Resampler {
public:
    using Sink = std::function<void(const std::int16_t* samples, std::size_t count)>;

    // Throws std::runtime_error when the rates cannot be resampled.
    Resampler(int from_rate, int to_rate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Hands the resampled samples to `sink`, a block at a time. Stops early
    // when `done` says so between blocks.
    void feed(const std::int16_t* samples, std::size_t count, const Sink& sink,
              const std::function<bool()>& done = {});

private:
    SpeexResamplerState_* resampler_ = nullptr;   // null at the same rate
    std::vector<std::int16_t> resampled_;
};

} // namespace speech
