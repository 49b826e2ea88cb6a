#pragma once

#include "speech/announcement_class.h"
#include "speech/speech_model.h"

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>

namespace speech {

// The keyword list of every announcement class as the settings hold it
// (comma-separated text); null when the settings lack the key. They are
// tried in the order of announcement_classes(), not in this one.
struct KeywordLists {
    nlohmann::ordered_json not_service;
    nlohmann::ordered_json number_error;
    nlohmann::ordered_json voicemail;
    nlohmann::ordered_json fax;
    nlohmann::ordered_json number_changed = nullptr;
    nlohmann::ordered_json out_of_reach = nullptr;
    nlohmann::ordered_json refused = nullptr;
    nlohmann::ordered_json congestion = nullptr;
    nlohmann::ordered_json person = nullptr;

    nlohmann::ordered_json& of(AnnouncementClass id);
    const nlohmann::ordered_json& of(AnnouncementClass id) const;
};

// Transcribes `wavfile` with `model` and looks for the keywords in the
// space-free transcript. Returns the label of the class that hit
// (match_keyword_lists) or "UNKNOWN"; sets `voice_text` once the transcription
// has finished. Trace lines go to `trace`. Throws only when the size of an
// existing recording cannot be read.
std::string detect_voice_guidance(Model& model, const KeywordLists* keywords, const std::string& wavfile,
                                  std::string& voice_text, std::ostream& trace);

} // namespace speech
