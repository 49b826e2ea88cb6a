/*
 * Ignores the audio and never reports a finished utterance, yet answers with valid JSON, so
 * callers that parse results need no special case; loading succeeds even without a model
 * directory.
 */
#include "speech/no_speech_model.h"

namespace speech {

namespace {

class NoSpeechRecognizer : public Recognizer {
public:
    bool accept_waveform(const std::int16_t*, std::size_t) override { return false; }
    std::string result() override { return R"({"text": ""})"; }
    std::string final_result() override { return R"({"text": ""})"; }
};

} // namespace

std::unique_ptr<Recognizer> NoSpeechModel::new_recognizer(float)
{
    return std::make_unique<NoSpeechRecognizer>();
}

std::shared_ptr<Model> NoSpeechModel::load(const std::filesystem::path&)
{
    return std::make_shared<NoSpeechModel>();
}

} // namespace speech
