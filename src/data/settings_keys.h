#pragma once

#include "speech/announcement_class.h"

#include <string>

// The keys of config/settings.json, one name each for every reader and
// writer. The keyword lists' keys are in their announcement classes' table.
namespace settings_key {

inline constexpr const char* accounts = "accounts";
inline constexpr const char* timeout = "timeout";                 // ring timeout, seconds
inline constexpr const char* record_seconds = "record_seconds";
inline constexpr const char* end_time = "end_time";               // "HH:MM", or empty
inline constexpr const char* judge_mode = "judge_mode";
inline constexpr const char* fax_tone_detection = "fax_tone_detection";
inline constexpr const char* machine_detection = "machine_detection";
inline constexpr const char* early_decision = "early_decision";     // end early media once it is understood
inline constexpr const char* max_calls_per_second = "max_calls_per_second";
inline constexpr const char* ask_speech_model = "ask_speech_model";
inline constexpr const char* model_source = "model_source";     // the model hub's address
inline constexpr const char* retention_days = "retention_days";

// The keyword list of announcement class `id`.
inline std::string keywords(speech::AnnouncementClass id)
{
    return std::string(speech::settings_key_of(id));
}

} // namespace settings_key
