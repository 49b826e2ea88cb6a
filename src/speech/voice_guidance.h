#pragma once

#include "speech/announcement_class.h"
#include "speech/speech_model.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <iosfwd>
#include <map>
#include <string>

namespace speech {

// The keyword lists as the settings hold them (comma-separated text), one
// per announcement class; null when the settings lack its key.
class KeywordLists {
public:
    KeywordLists() = default;
    // The lists of the first four classes, in the order not_service,
    // number_error, voicemail, fax; the other classes have none until set().
    KeywordLists(std::initializer_list<nlohmann::ordered_json> lists);

    const nlohmann::ordered_json& of(AnnouncementClass id) const;
    void set(AnnouncementClass id, nlohmann::ordered_json list);

private:
    std::map<AnnouncementClass, nlohmann::ordered_json> lists_;
};

// Transcribes `wavfile` with `model` and looks for the keywords in the
// space-free transcript: the class whose list hit, or none; sets
// `voice_text` once the transcription has finished. Trace lines go to
// `trace`. Throws only when the size of an existing recording cannot be read.
AnnouncementClass detect_voice_guidance(Model& model, const KeywordLists* keywords, const std::string& wavfile,
                                  std::string& voice_text, std::ostream& trace);

} // namespace speech
