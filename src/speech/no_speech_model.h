#pragma once

#include "speech/speech_model.h"

#include <filesystem>
#include <memory>

namespace speech {

// A model that hears nothing: every recording transcribes to an empty text,
// so it holds no keyword. For checks without the speech model installed.
class NoSpeechModel : public Model {
public:
    std::unique_ptr<Recognizer> new_recognizer(float sample_rate) override;

    // Fits ModelLoader; the directory is not looked at.
    static std::shared_ptr<Model> load(const std::filesystem::path& directory);
};

} // namespace speech
