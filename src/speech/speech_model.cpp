#include "speech/speech_model.h"

#include "speech/model_catalog.h"
#include "speech/model_loader.h"

namespace speech {

SharedModel::SharedModel(ModelLoader loader, std::filesystem::path directory)
    : loader_(std::move(loader)), directory_(std::move(directory))
{
}

std::filesystem::path SharedModel::default_directory()
{
    const std::string_view folder = default_model().folder;
    return std::filesystem::path(std::u8string(folder.begin(), folder.end()));
}

std::shared_ptr<Model> SharedModel::get()
{
    // Held while loading: checks on other lines wait for the one load
    // instead of loading the model again each.
    std::lock_guard lock(mutex_);
    if (!model_) {
        std::shared_ptr<Model> model;
        try {
            // Looked up at each attempt, so a folder that appears later is found.
            const std::filesystem::path directory = directory_.empty() ? installed_model_directory() : directory_;
            model = loader_(directory);
            if (!model)
                throw SpeechError("speech model not loaded: " + directory.string());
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
