#include "speech/speech_model.h"

#include "speech/model_catalog.h"

namespace speech {

SharedModel::SharedModel(ModelLoader loader, std::filesystem::path directory)
    : loader_(std::move(loader)), directory_(std::move(directory))
{
}

std::filesystem::path SharedModel::default_directory()
{
    return std::filesystem::path(default_model().folder);
}

std::shared_ptr<Model> SharedModel::get()
{
    // Held while loading: checks on other lines wait for the one load
    // instead of loading the model again each.
    std::lock_guard lock(mutex_);
    if (!model_) {
        std::shared_ptr<Model> model;
        try {
            model = loader_(directory_);
            if (!model)
                throw SpeechError("speech model not loaded: " + directory_.string());
        } catch (const SpeechError&) {
            if (stand_in_)
                return stand_in_;
            throw;
        }
        model_ = std::move(model);
        ++loads_;
    }
    return model_;
}

void SharedModel::set_stand_in(std::shared_ptr<Model> stand_in)
{
    std::lock_guard lock(mutex_);
    stand_in_ = std::move(stand_in);
}

int SharedModel::loads() const
{
    std::lock_guard lock(mutex_);
    return loads_;
}

} // namespace speech
