#pragma once

#include "speech/speech_model.h"

#include <filesystem>
#include <memory>

namespace speech {

// libvosk's file name on this platform.
const char* vosk_library_name();

// Opens libvosk once per process: first beside the running program, then
// through the system's search path. Returns where it was found. Throws
// SpeechError naming every place tried; a later call tries again.
std::filesystem::path load_vosk_library();

// The Vosk model of `directory` (loads the library first). Fits
// ModelLoader. Throws SpeechError naming the directory when it is missing
// or holds no model Vosk can load.
std::shared_ptr<Model> load_vosk_model(const std::filesystem::path& directory);

} // namespace speech
