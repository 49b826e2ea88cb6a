#pragma once

#include "speech/speech_model.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// A speech model for tests: it "hears" its transcript in any recording that
// holds sound (a sample louder than 300) and nothing in silence. Each
// recogniser hears the whole transcript as one utterance that never
// settles before the end. Safe to share between threads, like a real model.
class TestSpeechModel : public speech::Model {
public:
    // One utterance, settled only at the end.
    explicit TestSpeechModel(std::string transcript = {});
    // Utterances in order, each settled once `settles_after` seconds of
    // audio have been fed (never before the end when negative), as a real
    // recogniser settles an utterance at the pause after it.
    struct Utterance {
        double settles_after;
        std::string text;
    };
    explicit TestSpeechModel(std::vector<Utterance> utterances);

    std::unique_ptr<speech::Recognizer> new_recognizer(float sample_rate) override;

    int recognizers() const;                    // made so far
    float last_sample_rate() const;             // of the latest recogniser; 0 before any
    std::vector<std::size_t> block_sizes() const;   // samples of every block fed, in order

private:
    friend class TestRecognizer;
    void fed(std::size_t count);

    const std::vector<Utterance> utterances_;
    mutable std::mutex mutex_;
    int recognizers_ = 0;
    float last_sample_rate_ = 0;
    std::vector<std::size_t> block_sizes_;
};
