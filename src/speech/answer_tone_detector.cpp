/*
 * Finds the first fax or modem answer signal in a stream of samples. feed() passes them through
 * the narrowband converter to listen(), which gives them to SpanDSP in short steps. SpanDSP calls
 * on_tone() from within that call, and the code it leaves in the shared state becomes the result,
 * timed by the samples heard so far. Once there is a result, listen() takes no more audio.
 */
#include "speech/answer_tone_detector.h"

#include "speech/narrowband.h"
#include "speech/wav_reader.h"

#include <spandsp.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace speech {

namespace {

constexpr int modem_rate = Narrowband::rate;   // SpanDSP's modems work at 8 kHz
constexpr std::size_t step = 80;          // 10 ms: the resolution of the time reported
constexpr std::size_t file_block = 4000;  // frames read from a file at a time

// The receiver reports the start and the end of each signal; the first
// start is what counts.
void on_tone(void* user_data, int code, int /*level*/, int /*delay*/)
{
    // Points at `reported` in the heap-allocated State, whose address stays valid for as long as
    // the receiver exists.
    int& reported = *static_cast<int*>(user_data);
    if (reported == MODEM_CONNECT_TONES_NONE)
        reported = code;
}

} // namespace

// Owns the SpanDSP receiver. The pointer starts as null, so destruction also works when the
// constructor throws before or at its creation.
struct AnswerToneDetector::State {
    explicit State(int sample_rate) : narrowband(sample_rate) {}
    ~State()
    {
        if (receiver)
            modem_connect_tones_rx_free(receiver);
    }

    Narrowband narrowband;
    modem_connect_tones_rx_state_t* receiver = nullptr;
    int reported = MODEM_CONNECT_TONES_NONE;
    std::size_t heard = 0;   // samples at 8 kHz
};

AnswerToneDetector::AnswerToneDetector(int sample_rate) : state_(std::make_unique<State>(sample_rate))
{
    state_->receiver = modem_connect_tones_rx_init(nullptr, MODEM_CONNECT_TONES_FAX_CED_OR_PREAMBLE, on_tone,
                                                   &state_->reported);
    if (!state_->receiver)
        throw std::runtime_error("no memory for the modem connect tone receiver");
}

// Defined here because unique_ptr needs the complete State to delete it.
AnswerToneDetector::~AnswerToneDetector() = default;

void AnswerToneDetector::feed(const std::int16_t* samples, std::size_t count)
{
    state_->narrowband.feed(
        samples, count, [this](const std::int16_t* narrow, std::size_t n) { listen(narrow, n); },
        [this] { return found_.has_value(); });
}

void AnswerToneDetector::listen(const std::int16_t* samples, std::size_t count)
{
    State& s = *state_;
    for (std::size_t done = 0; done < count && !found_;) {
        // The last step of a call may be shorter than 80 samples; `heard` adds the real number, so
        // the time does not drift.
        const std::size_t n = std::min(step, count - done);
        modem_connect_tones_rx(s.receiver, samples + done, static_cast<int>(n));
        done += n;
        s.heard += n;
        // The time is the end of the step in which the signal was recognised, not its onset: in
        // the 30th full step it is 2400 / 8000 = 0.3 s.
        if (s.reported != MODEM_CONNECT_TONES_NONE)
            found_ = AnswerTone{modem_connect_tone_to_str(s.reported), static_cast<double>(s.heard) / modem_rate};
    }
}

std::optional<AnswerTone> AnswerToneDetector::scan(const std::string& wavfile)
{
    WavReader reader(utf8_path(wavfile));
    AnswerToneDetector detector(reader.rate());
    std::vector<std::int16_t> block;
    // The result is tested before the read, so nothing more is read from the file after a signal.
    while (!detector.found() && reader.read(block, file_block) > 0)
        detector.feed(block.data(), block.size());
    return detector.found();
}

} // namespace speech
