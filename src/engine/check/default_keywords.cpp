#include "engine/check/default_keywords.h"

#include "data/settings.h"

namespace default_keywords {
// The table's texts are literals, so data() ends in a NUL.
const char* const not_service = speech::info_of(speech::AnnouncementClass::not_in_service).defaults.data();
const char* const number_error = speech::info_of(speech::AnnouncementClass::number_error).defaults.data();
const char* const voicemail = speech::info_of(speech::AnnouncementClass::voicemail).defaults.data();
} // namespace default_keywords

speech::KeywordLists keyword_lists(const SettingsManager& settings)
{
    speech::KeywordLists lists;
    for (const speech::AnnouncementClassInfo& info : speech::announcement_classes()) {
        SettingsManager::Json value = settings.get(std::string(info.settings_key));
        if (value.is_null() && !info.defaults.empty())
            value = std::string(info.defaults);
        lists.of(info.id) = std::move(value);
    }
    return lists;
}
