#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace speech {

// What gave an answering machine away.
struct MachineAnswer {
    enum class Cue {
        Beep,       // the tone that invites the caller's message
        Greeting,   // a greeting far longer than a person's answer
    };
    Cue cue = Cue::Greeting;
    int beep_hz = 0;           // Beep: its frequency, to the nearest Hz
    double seconds = 0.0;      // into the recording: start of the beep, or the length of the greeting
};

// Tells an answering machine from a person by how the answer sounds, with
// no speech model: a steady single tone after speech (the beep), or speech
// that starts soon and runs on, with only short pauses, far beyond what a
// person says before waiting for the caller. Works on 20 ms frames at
// 8 kHz: SpeexDSP's preprocessor says which frames hold speech, a bank of
// SpanDSP Goertzel filters which ones hold one pure tone. A person must
// never come out as a machine, so every test leans towards "no machine".
class AnsweringMachineDetector {
public:
    // Throws std::runtime_error when the rate cannot be resampled.
    explicit AnsweringMachineDetector(int sample_rate);
    ~AnsweringMachineDetector();
    AnsweringMachineDetector(const AnsweringMachineDetector&) = delete;
    AnsweringMachineDetector& operator=(const AnsweringMachineDetector&) = delete;

    // One channel of 16-bit samples at the rate given, from the moment
    // the call was answered.
    void feed(const std::int16_t* samples, std::size_t count);

    // The judgement on everything fed so far.
    std::optional<MachineAnswer> judge() const;

    // Judges a WAV file (path in UTF-8) from `from_seconds` on, the moment
    // of the answer. Throws std::runtime_error when the file is no
    // readable WAV file.
    static std::optional<MachineAnswer> scan(const std::string& wavfile, double from_seconds = 0.0);

private:
    struct State;
    void analyse(const std::int16_t* samples, std::size_t count);
    void analyse_frame(const std::int16_t* frame);

    std::unique_ptr<State> state_;
};

} // namespace speech
