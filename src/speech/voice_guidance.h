#pragma once

#include "speech/speech_model.h"

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>

namespace speech {

// The four keyword lists as the settings hold them (comma-separated text),
// in the order they are tried; null when the settings lack the key.
struct KeywordLists {
    nlohmann::ordered_json not_service;
    nlohmann::ordered_json number_error;
    nlohmann::ordered_json voicemail;
    nlohmann::ordered_json fax;
};

// Transcribes `wavfile` with `model` and looks for the keywords in the
// space-free transcript. Returns "NOT_IN_SERVICE", "NUMBER_ERROR",
// "VOICEMAIL", "FAX" or "UNKNOWN"; sets `voice_text` once the transcription
// has finished. Trace lines go to `trace`. Throws only when the size of an
// existing recording cannot be read.
std::string detect_voice_guidance(Model& model, const KeywordLists* keywords, const std::string& wavfile,
                                  std::string& voice_text, std::ostream& trace);

} // namespace speech
