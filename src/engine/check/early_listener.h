#pragma once

#include "speech/announcement_class.h"
#include "speech/voice_guidance.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace speech {
class Model;
class Recognizer;
class Resampler;
}

// Hears a call's early media while it plays, to end the call as soon as
// the network has said what it is. It decides only on words the recogniser
// has settled (finished utterances, which never change afterwards), and
// only for the classes that may end a call early: a prefix two
// announcements share ("おかけになった電話は") hits no list and so decides
// nothing. One per call, on the worker's thread.
class EarlyListener {
public:
    // Throws speech::SpeechError when no recogniser can be made.
    EarlyListener(speech::Model& model, speech::KeywordLists keywords);
    ~EarlyListener();
    EarlyListener(const EarlyListener&) = delete;
    EarlyListener& operator=(const EarlyListener&) = delete;

    // Feeds the line's 8 kHz audio, `elapsed` seconds after the first. A
    // line that sent less than that (a far end that stopped sending) is
    // heard as silent for the rest, less a margin for late packets: a
    // recogniser finishes an utterance only at the pause after it. The
    // class its settled words name, none while they name none. Throws what
    // the recogniser or a list throws.
    speech::AnnouncementClass hear(const std::int16_t* samples, std::size_t count, double elapsed);

    // Ends the audio with the rest of the recording: the words of all of it,
    // as the recogniser wrote them. Throws what the recogniser throws.
    std::string finish(const std::int16_t* samples, std::size_t count);

    // The settled words so far, as the recogniser wrote them.
    const std::string& settled() const { return settled_; }
    // Seconds of audio heard.
    double seconds() const { return static_cast<double>(samples_) / rate; }

    static constexpr int rate = 8000;
    static constexpr double late_margin = 0.3;   // seconds

private:
    speech::KeywordLists keywords_;
    std::unique_ptr<speech::Resampler> to_recogniser_;
    std::unique_ptr<speech::Recognizer> recognizer_;
    std::string settled_;
    std::size_t samples_ = 0;
};
