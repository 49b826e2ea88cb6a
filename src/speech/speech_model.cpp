#include "speech/speech_model.h"

namespace speech {

SharedModel::SharedModel(ModelLoader loader, std::filesystem::path directory)
    : loader_(std::move(loader)), directory_(std::move(directory))
{
}

std::filesystem::path SharedModel::default_directory()
{
    return "vosk-model-small-ja-0.22";
}

std::shared_ptr<Model> SharedModel::get()
{
    // Held while loading: checks on other lines wait for the one load
    // instead of loading the model again each.
    std::lock_guard lock(mutex_);
    if (!model_) {
        auto model = loader_(directory_);
        if (!model)
            throw SpeechError("speech model not loaded: " + directory_.string());
        model_ = std::move(model);
        ++loads_;
    }
    return model_;
}

int SharedModel::loads() const
{
    std::lock_guard lock(mutex_);
    return loads_;
}

} // namespace speech
