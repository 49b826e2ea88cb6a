#include "engine/check/default_keywords.h"

#include "data/settings.h"
#include "data/settings_keys.h"

const char* default_keywords::of(speech::AnnouncementClass id)
{
    using speech::AnnouncementClass;
    switch (id) {
    case AnnouncementClass::not_in_service:
        return not_service;
    case AnnouncementClass::number_error:
        return number_error;
    case AnnouncementClass::voicemail:
        return voicemail;
    case AnnouncementClass::fax:       // its answer tone gives it away
    case AnnouncementClass::none:
        return nullptr;
    }
    return nullptr;
}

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
