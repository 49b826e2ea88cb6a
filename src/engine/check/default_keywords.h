#pragma once

#include "speech/voice_guidance.h"

class SettingsManager;

// The keyword lists a check listens for while the settings hold none: the
// window's fields start with them, and a directory the window never saved
// (the headless command's, as a rule) is checked with them all the same.
// Fax answers have none: their answer tone gives them away.
namespace default_keywords {
inline constexpr const char* not_service = "現在使われておりません";
// Whisper at times drops the honorific お of "お確かめ".
inline constexpr const char* number_error = "番号をお確かめ, 番号を確かめ";
inline constexpr const char* voicemail = "電話に出ることができません";

// The default list of a class; null for a class that has none.
const char* of(speech::AnnouncementClass id);
} // namespace default_keywords

// The lists of the settings, each as stored, or its default when the
// settings hold no value under its key.
speech::KeywordLists keyword_lists(const SettingsManager& settings);
