#pragma once

#include "speech/voice_guidance.h"

class SettingsManager;

// The keyword lists a check listens for while the settings hold none: the
// window's fields start with them, and a directory the window never saved
// (the headless command's, as a rule) is checked with them all the same.
// Each is its class's default (announcement_classes()). Fax answers have
// none: their answer tone gives them away.
namespace default_keywords {
extern const char* const not_service;
extern const char* const number_error;
extern const char* const voicemail;

// The default list of a class (its row's); null for a class that has none.
const char* of(speech::AnnouncementClass id);
} // namespace default_keywords

// The list of every class, as stored, or its default when the settings hold
// no value under its key. An empty list stays empty: it turns its class off.
speech::KeywordLists keyword_lists(const SettingsManager& settings);
