#include "speech/answer_tone_detector.h"

#include "speech/wav_reader.h"

#include <spandsp.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace speech {

namespace {

constexpr int modem_rate = 8000;          // SpanDSP's modems work at 8 kHz
constexpr std::size_t step = 80;          // 10 ms: the resolution of the time reported
constexpr std::size_t file_block = 4000;  // frames read from a file at a time

// The receiver reports the start and the end of each signal; the first
// start is what counts.
void on_tone(void* user_data, int code, int /*level*/, int /*delay*/)
{
    int& reported = *static_cast<int*>(user_data);
    if (reported == MODEM_CONNECT_TONES_NONE)
        reported = code;
}

} // namespace

struct AnswerToneDetector::State {
    modem_connect_tones_rx_state_t* receiver = nullptr;
    SpeexResamplerState* resampler = nullptr;   // null at 8 kHz
    std::vector<std::int16_t> resampled;
    int reported = MODEM_CONNECT_TONES_NONE;
    std::size_t heard = 0;                      // samples at 8 kHz

    ~State()
    {
        if (receiver)
            modem_connect_tones_rx_free(receiver);
        if (resampler)
            speex_resampler_destroy(resampler);
    }
};

AnswerToneDetector::AnswerToneDetector(int sample_rate) : state_(std::make_unique<State>())
{
    if (sample_rate < 1)
        throw std::runtime_error("no sample rate");
    if (sample_rate != modem_rate) {
        int error = RESAMPLER_ERR_SUCCESS;
        // Recordings come from 8 kHz G.711, so a light filter is enough.
        state_->resampler = speex_resampler_init(1, static_cast<spx_uint32_t>(sample_rate), modem_rate,
                                                 SPEEX_RESAMPLER_QUALITY_VOIP, &error);
        if (!state_->resampler)
            throw std::runtime_error("cannot resample " + std::to_string(sample_rate) + " Hz to 8000 Hz: " +
                                     speex_resampler_strerror(error));
        state_->resampled.resize(1024);
    }
    state_->receiver = modem_connect_tones_rx_init(nullptr, MODEM_CONNECT_TONES_FAX_CED_OR_PREAMBLE, on_tone,
                                                   &state_->reported);
    if (!state_->receiver)
        throw std::runtime_error("no memory for the modem connect tone receiver");
}

AnswerToneDetector::~AnswerToneDetector() = default;

void AnswerToneDetector::feed(const std::int16_t* samples, std::size_t count)
{
    State& s = *state_;
    if (!s.resampler) {
        listen(samples, count);
        return;
    }
    while (count > 0 && !found_) {
        // The resampler takes as much input as its output has room for;
        // the cap only keeps the count within its 32 bits.
        spx_uint32_t taken = static_cast<spx_uint32_t>(std::min<std::size_t>(count, 1u << 20));
        spx_uint32_t made = static_cast<spx_uint32_t>(s.resampled.size());
        speex_resampler_process_int(s.resampler, 0, samples, &taken, s.resampled.data(), &made);
        if (taken == 0 && made == 0)
            break;
        samples += taken;
        count -= taken;
        listen(s.resampled.data(), made);
    }
}

void AnswerToneDetector::listen(const std::int16_t* samples, std::size_t count)
{
    State& s = *state_;
    for (std::size_t done = 0; done < count && !found_;) {
        const std::size_t n = std::min(step, count - done);
        modem_connect_tones_rx(s.receiver, samples + done, static_cast<int>(n));
        done += n;
        s.heard += n;
        if (s.reported != MODEM_CONNECT_TONES_NONE)
            found_ = AnswerTone{modem_connect_tone_to_str(s.reported), static_cast<double>(s.heard) / modem_rate};
    }
}

std::optional<AnswerTone> AnswerToneDetector::scan(const std::string& wavfile)
{
    WavReader reader(utf8_path(wavfile));
    AnswerToneDetector detector(reader.rate());
    std::vector<std::int16_t> block;
    while (!detector.found() && reader.read(block, file_block) > 0)
        detector.feed(block.data(), block.size());
    return detector.found();
}

} // namespace speech
