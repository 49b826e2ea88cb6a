#pragma once

#include "speech/speech_model.h"

#include <filesystem>
#include <memory>

namespace speech {

// The model of `directory`, read by the implementation its content calls
// for: a Whisper ONNX export by Whisper over ONNX Runtime, anything else by
// Vosk (whose error then says why it holds no model). Fits ModelLoader.
std::shared_ptr<Model> load_model(const std::filesystem::path& directory);

// The folder of the first known model present in the working folder, in
// the catalog's order of preference; the default model's folder when none is.
std::filesystem::path installed_model_directory();

} // namespace speech
