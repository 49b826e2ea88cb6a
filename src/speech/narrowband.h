#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct SpeexResamplerState_;

namespace speech {

// Brings audio of any rate to the 8 kHz of the telephone band, where the
// tone and speech analyses work. Recordings come from G.711, so a light
// filter is enough. At 8 kHz the samples pass through untouched.
class Narrowband {
public:
    static constexpr int rate = 8000;
    using Sink = std::function<void(const std::int16_t* samples, std::size_t count)>;

    // Throws std::runtime_error when the rate cannot be resampled.
    explicit Narrowband(int sample_rate);
    ~Narrowband();
    Narrowband(const Narrowband&) = delete;
    Narrowband& operator=(const Narrowband&) = delete;

    // Hands the 8 kHz samples to `sink`, a block at a time. Stops early
    // when `done` says so between blocks.
    void feed(const std::int16_t* samples, std::size_t count, const Sink& sink,
              const std::function<bool()>& done = {});

private:
    SpeexResamplerState_* resampler_ = nullptr;   // null at 8 kHz
    std::vector<std::int16_t> resampled_;
};

} // namespace speech
