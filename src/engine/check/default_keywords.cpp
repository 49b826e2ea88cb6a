/*
 * Reads the stored keyword lists, with built-in texts for three of them.
 */
#include "engine/check/default_keywords.h"

#include "data/settings.h"

speech::KeywordLists keyword_lists(const SettingsManager& settings)
{
    auto stored_or = [&settings](const char* key, const char* fallback) {
        SettingsManager::Json value = settings.get(key);
        // Only null falls back: a list stored as empty text stays empty. Fax is passed on as
        // stored, null included.
        return value.is_null() ? SettingsManager::Json(fallback) : value;
    };
    return {stored_or("not_service", default_keywords::not_service),
            stored_or("number_error", default_keywords::number_error),
            stored_or("voicemail", default_keywords::voicemail), settings.get("fax")};
}
