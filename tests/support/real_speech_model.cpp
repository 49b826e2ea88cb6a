/*
 * Finds a speech model on disk and loads it once for the whole test program. unavailable() and
 * model() both read the result kept by loaded(), so whichever is called first does the loading and
 * later calls share the same model or the same error.
 */
#include "support/real_speech_model.h"

#include "speech/model_catalog.h"
#include "speech/model_loader.h"
#include "speech/whisper_model.h"

#ifdef _WIN32
#include "support/wine_host.h"
#endif


namespace fs = std::filesystem;

namespace real_speech {

namespace {

struct Loaded {
    std::shared_ptr<speech::Model> model;
    std::string error;
};

const Loaded& loaded()
{
    static const Loaded once = [] {
        Loaded result;
        std::error_code ec;
        if (!fs::is_directory(directory(), ec)) {
            result.error = "speech model not fetched into " + directory().string() + " (scripts/setup fetches it)";
            return result;
        }
        // Checked before loading, since a call that never returns could not be turned into an
        // error by the catch below.
        if (speech::is_whisper_directory(directory())) {
            result.error = onnx_runtime_unavailable();
            if (!result.error.empty())
                return result;
        }
        try {
            result.model = speech::load_model(directory());
        } catch (const speech::SpeechError& e) {
            result.error = std::string("speech model not loadable: ") + e.what();
        }
        return result;
    }();
    return once;
}

} // namespace

fs::path directory()
{
    // The first model of the catalog that the hub gave: Vosk where it
    // could be had, Whisper where only that could.
    const fs::path models(BRENVIK_MODELS_DIR);
    for (const speech::ModelEntry& entry : speech::model_catalog()) {
        // Built from char8_t so that the folder name is read as UTF-8 on Windows too, not in the
        // system's code page.
        const fs::path folder = models / std::u8string(entry.folder.begin(), entry.folder.end());
        std::error_code ec;
        if (fs::is_directory(folder, ec))
            return folder;
    }
    // With no model on disk this path does not exist either; loaded() then names it in its error.
    return models / std::u8string(speech::default_model().folder.begin(), speech::default_model().folder.end());
}

std::string unavailable()
{
    return loaded().error;
}

std::shared_ptr<speech::Model> model()
{
    return loaded().model;
}

std::string onnx_runtime_unavailable()
{
#ifdef _WIN32
    if (wine_host::present())
        return "ONNX Runtime never returns from CreateEnv under Wine: the Whisper model is heard by the Linux build and on Windows itself";
#endif
    return {};
}

} // namespace real_speech
