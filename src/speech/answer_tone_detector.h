#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace speech {

// A fax or modem answer signal heard in a recording.
struct AnswerTone {
    std::string kind;      // SpanDSP's name: "ANS or FAX CED", "ANS/", "ANSam", "ANSam/", "FAX preamble"
    double seconds = 0.0;  // into the recording, when it was recognised (to 10 ms)
};

// Listens for what a fax machine or a modem answers with: the 2100 Hz
// answer tone (CED/ANS, with phase reversals, with the 15 Hz AM of ANSam)
// and the V.21 HDLC flags that open a fax session. SpanDSP's modem connect
// tone receiver does the work at 8 kHz; other rates are resampled. Needs no
// speech model.
class AnswerToneDetector {
public:
    // Throws std::runtime_error when the rate cannot be resampled.
    explicit AnswerToneDetector(int sample_rate);
    ~AnswerToneDetector();
    AnswerToneDetector(const AnswerToneDetector&) = delete;
    AnswerToneDetector& operator=(const AnswerToneDetector&) = delete;

    // One channel of 16-bit samples at the rate given. Ignored once a
    // signal has been found.
    void feed(const std::int16_t* samples, std::size_t count);

    // The first signal found so far.
    const std::optional<AnswerTone>& found() const { return found_; }

    // Scans a WAV file (path in UTF-8) until the first signal. Throws
    // std::runtime_error when the file is no readable WAV file.
    static std::optional<AnswerTone> scan(const std::string& wavfile);

private:
    struct State;
    void listen(const std::int16_t* samples, std::size_t count);

    std::unique_ptr<State> state_;
    std::optional<AnswerTone> found_;
};

} // namespace speech
