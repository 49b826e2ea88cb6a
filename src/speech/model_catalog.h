#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace speech {

// Which recogniser implementation reads a model's folder.
enum class ModelEngine {
    vosk,
    whisper,
};

// One file a model is made of, as the model hub publishes it.
struct ModelFile {
    std::string_view path;      // inside the hub repository
    std::uint64_t size;         // bytes
    std::string_view sha256;    // lower-case hex
};

// A speech model the program knows: where it lives in the working folder and
// where it comes from. The one place that names the model folders.
struct ModelEntry {
    std::string_view id;            // "vosk-small-ja", as `model fetch --model` takes it
    std::string_view folder;        // folder name in the working folder
    std::string_view title;         // what the operator reads
    ModelEngine engine;
    std::string_view repository;    // on the hub: "rhasspy/vosk-models"
    // A zip holds the whole model under `zip_folder`; otherwise every file of
    // `files` is fetched into `folder` at its own path.
    bool zipped;
    std::string_view zip_folder;
    std::span<const ModelFile> files;
};

// Every known model, the preferred first.
std::span<const ModelEntry> model_catalog();
// The model the program fetches and looks for first.
const ModelEntry& default_model();
// Null when no entry has this id.
const ModelEntry* find_model(std::string_view id);

// The hub's default address; the settings may name another.
inline constexpr std::string_view kDefaultModelSource = "https://huggingface.co";

// `source`/`repository`/resolve/main/`file path`: the hub's download address.
std::string model_file_url(std::string_view source, const ModelEntry& entry, const ModelFile& file);

} // namespace speech
