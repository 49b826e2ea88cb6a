/*
 * Wraps one SpeexDSP mono resampler whose filter state lives as long as the object, so successive
 * feed() calls continue one stream. Output passes through a fixed buffer and reaches the sink in
 * pieces.
 */
#include "speech/resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace speech {

Resampler::Resampler(int from_rate, int to_rate)
{
    if (from_rate < 1 || to_rate < 1)
        throw std::runtime_error("no sample rate");
    // Leaves resampler_ null, which feed() takes as the sign to pass samples through and the
    // destructor as nothing to free.
    if (from_rate == to_rate)
        return;
    int error = RESAMPLER_ERR_SUCCESS;
    resampler_ = speex_resampler_init(1, static_cast<spx_uint32_t>(from_rate), static_cast<spx_uint32_t>(to_rate),
                                      SPEEX_RESAMPLER_QUALITY_VOIP, &error);
    if (!resampler_)
        throw std::runtime_error("cannot resample " + std::to_string(from_rate) + " Hz to " + std::to_string(to_rate) +
                                 " Hz: " + speex_resampler_strerror(error));
    // Bounds one sink call to 1024 samples. From 8 kHz to 16 kHz, 2000 samples become about 4000,
    // so the sink is called about four times.
    resampled_.resize(1024);
}

Resampler::~Resampler()
{
    if (resampler_)
        speex_resampler_destroy(resampler_);
}

void Resampler::feed(const std::int16_t* samples, std::size_t count, const Sink& sink,
                     const std::function<bool()>& done)
{
    if (!resampler_) {
        sink(samples, count);
        return;
    }
    while (count > 0 && !(done && done())) {
        // The resampler takes as much input as its output has room for;
        // the cap only keeps the count within its 32 bits.
        spx_uint32_t taken = static_cast<spx_uint32_t>(std::min<std::size_t>(count, 1u << 20));
        spx_uint32_t made = static_cast<spx_uint32_t>(resampled_.size());
        speex_resampler_process_int(resampler_, 0, samples, &taken, resampled_.data(), &made);
        // Neither input used nor output made means no progress; without this the loop would never
        // end.
        if (taken == 0 && made == 0)
            break;
        samples += taken;
        count -= taken;
        // The buffer is overwritten on the next pass, so the sink must copy what it wants to keep.
        sink(resampled_.data(), made);
    }
}

} // namespace speech
