#pragma once

#include "speech/speech_model.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace speech {

// Whether `directory` holds a Whisper model in its ONNX export (the
// encoder graph and the tokenizer's vocabulary).
bool is_whisper_directory(const std::filesystem::path& directory);

// The Whisper model of `directory`, run by ONNX Runtime (loaded first).
// Fits ModelLoader. Throws SpeechError naming what is missing.
std::shared_ptr<Model> load_whisper_model(const std::filesystem::path& directory);

// What a Whisper recogniser needs of its model: the text of up to 30 s of
// 16 kHz audio. Safe to call from many threads at once.
class WhisperTranscriber {
public:
    static constexpr int sample_rate = 16000;
    static constexpr std::size_t window_samples = 30 * sample_rate;

    virtual ~WhisperTranscriber() = default;
    virtual std::string transcribe(std::span<const float> audio) const = 0;
};

} // namespace speech
