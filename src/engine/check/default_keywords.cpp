#include "engine/check/default_keywords.h"

#include "data/settings.h"
#include "data/settings_keys.h"

const char* default_keywords::of(speech::AnnouncementClass id)
{
    if (id == speech::AnnouncementClass::none)
        return nullptr;
    const std::string_view defaults = speech::info_of(id).defaults;
    return defaults.empty() ? nullptr : defaults.data();
}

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
        SettingsManager::Json value = settings.get(settings_key::keywords(info.id));
        const char* fallback = default_keywords::of(info.id);
        lists.set(info.id, value.is_null() && fallback ? SettingsManager::Json(fallback) : std::move(value));
    }
    return lists;
}
