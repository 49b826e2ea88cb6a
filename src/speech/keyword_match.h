#pragma once

#include "speech/voice_guidance.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace speech {

// The keywords of one list: the text split at every ",", each item trimmed
// of Unicode white space at both ends (so a full-width space typed around a
// Japanese keyword goes too), empty items left out. Inner spaces stay.
std::vector<std::string> split_keywords(std::string_view text);

using ClassFilter = std::function<bool(const AnnouncementClassInfo&)>;

// The first class, in the order of announcement_classes(), whose list has a
// keyword occurring in `voice_text`; none when no list has. A null or empty
// list never hits; `only`, when given, leaves out the classes it refuses.
// Throws std::invalid_argument naming the settings key when a list it
// reaches is not text.
AnnouncementClass match_keyword_lists(const KeywordLists& lists, const std::string& voice_text,
                                      const ClassFilter& only = {});

} // namespace speech
