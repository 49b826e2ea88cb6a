/*
 * Chooses the reader for a model folder by looking at its content, and finds the folder to read
 * when none was named.
 */
#include "speech/model_loader.h"

#include "speech/model_catalog.h"
#include "speech/vosk_model.h"
#include "speech/whisper_model.h"

namespace speech {

namespace fs = std::filesystem;

std::shared_ptr<Model> load_model(const fs::path& directory)
{
    if (is_whisper_directory(directory))
        return load_whisper_model(directory);
    return load_vosk_model(directory);
}

fs::path installed_model_directory()
{
    for (const ModelEntry& entry : model_catalog()) {
        // Going through char8_t makes the path read the name as UTF-8 on every platform. Only the
        // folder's existence counts here, not its files.
        const fs::path folder(std::u8string(entry.folder.begin(), entry.folder.end()));
        std::error_code ec;
        if (fs::is_directory(folder, ec))
            return folder;
    }
    const std::string_view folder = default_model().folder;
    return fs::path(std::u8string(folder.begin(), folder.end()));
}

} // namespace speech
