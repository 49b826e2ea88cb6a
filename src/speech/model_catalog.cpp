/*
 * Holds the built-in table of speech models, finds entries in it and composes the download address
 * of a model's file. Each catalog row ties an id to a repository and to one of the file arrays
 * above it. All of it is constant data with static storage, so the references, pointers and spans
 * handed out stay valid while the program runs.
 */
#include "speech/model_catalog.h"

#include <array>

namespace speech {

namespace {

// This model comes as a single zip, while the Whisper ones are lists of loose files. Paths are
// relative to the repository and go into the address unchanged.
constexpr std::array<ModelFile, 1> vosk_small_ja_files{{
    {"ja/vosk-model-small-ja-0.22.zip", 49704573,
     "efa092d280153a77615e9e0c7d7283e93e600de3d19d3bec686c57ef19d52eac"},
}};

// The ONNX export of openai/whisper-tiny, with the tokenizer and the
// generation settings its decoding needs.
constexpr std::array<ModelFile, 6> whisper_tiny_files{{
    {"config.json", 2248, "2b2e4e519084e0ea028b19b153f95202735a971870d6844aa26e559edd292e94"},
    {"generation_config.json", 3716, "68ac791fcb4999461a313472125042934656240ba1cba7d1c2627fcbb19ac24c"},
    {"added_tokens.json", 2082, "ce949fe720c14311cb6c446e69cfe340dc669d7b006077a6feed6ae571dd7e88"},
    {"vocab.json", 1036584, "50d6a919f0a0601d56a04eb583c780d18553aa388254ba3158eb6a00f13e2c1a"},
    {"onnx/encoder_model.onnx", 32909539, "39e81b6c86a5b2b4beda1bb3145486a769d594801f780a66cad1ae72c7ad2c5e"},
    {"onnx/decoder_model_merged.onnx", 118579599, "b81258b0e8acdbedce92eb901d18f1c189b2d6f3d8668261d65117d423f9a5b9"},
}};

// The same export of openai/whisper-base: three times the work of tiny,
// and it still hears Japanese announcements on a line with some noise.
constexpr std::array<ModelFile, 6> whisper_base_files{{
    {"config.json", 2243, "f4d0608f7d918166da7edb3e188de5ef1bfe70d9802e785d271fd88111e9cf4b"},
    {"generation_config.json", 3832, "61070cf8de25b1e9256e8e102ded49d8d24a8369ed36ef84fdf21549e68125a0"},
    {"added_tokens.json", 34604, "9715fd2243b6f06a5858b5e32950d2853f73dd5bc201aafcf76f5082a2d8acd1"},
    {"vocab.json", 1036584, "50d6a919f0a0601d56a04eb583c780d18553aa388254ba3158eb6a00f13e2c1a"},
    {"onnx/encoder_model.onnx", 82468078, "a9f3b752833b49e880dec91ee5b6d936112be7c3ea07c221024ba493439f46fe"},
    {"onnx/decoder_model_merged.onnx", 208521528, "514903744bb1b45803ec571af99b31110491c6f77b0a154825866995fb124b73"},
}};

// Order matters: default_model() takes the first row, so a new model placed on top becomes the
// default.
constexpr std::array<ModelEntry, 3> catalog{{
    {"vosk-small-ja", "vosk-model-small-ja-0.22", "Vosk 日本語 (small, 47 MB)", ModelEngine::vosk,
     "rhasspy/vosk-models", true, "vosk-model-small-ja-0.22", vosk_small_ja_files},
    {"whisper-base", "whisper-base", "Whisper base 多言語 (ONNX, 277 MB)", ModelEngine::whisper,
     "onnx-community/whisper-base", false, "", whisper_base_files},
    {"whisper-tiny", "whisper-tiny", "Whisper tiny 多言語 (ONNX, 145 MB)", ModelEngine::whisper,
     "Xenova/whisper-tiny", false, "", whisper_tiny_files},
}};

} // namespace

std::span<const ModelEntry> model_catalog()
{
    return catalog;
}

const ModelEntry& default_model()
{
    return catalog.front();
}

// Compares ids exactly, case included, and returns null when no row matches, so the result needs a
// check before use.
const ModelEntry* find_model(std::string_view id)
{
    for (const ModelEntry& entry : catalog) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

std::string model_file_url(std::string_view source, const ModelEntry& entry, const ModelFile& file)
{
    // Trailing slashes are dropped so that exactly one separates source and repository: "host//"
    // and "host" give the same result. Nothing is percent-encoded, so the table's repository names
    // and paths must already be fit for a URL.
    std::string url(source);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url += '/';
    url += entry.repository;
    // Names the main branch rather than a fixed revision, so the address follows whatever that
    // branch holds.
    url += "/resolve/main/";
    url += file.path;
    return url;
}

} // namespace speech
