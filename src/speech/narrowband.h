#pragma once

#include "speech/resampler.h"

namespace speech {

// Audio of any rate at the 8 kHz of the telephone band, where the tone and
// speech analyses work.
class Narrowband : public Resampler {
public:
    static constexpr int rate = 8000;

    explicit Narrowband(int sample_rate) : Resampler(sample_rate, rate) {}
};

} // namespace speech
