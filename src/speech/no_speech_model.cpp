/*
 * Supplies a model whose recognisers drop all audio and answer every query with an empty text, so
 * transcribing code runs its normal path without a speech library or model files.
 */
#include "speech/no_speech_model.h"

namespace speech {

namespace {

class NoSpeechRecognizer : public Recognizer {
public:
    void accept(const std::int16_t*, std::size_t) override {}
    std::string settled_text() override { return {}; }
    std::string partial_text() override { return {}; }
    std::string final_text() override { return {}; }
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
