#include "speech/keyword_match.h"

#include "platform/unicode_text.h"

#include <array>
#include <utility>
#include <stdexcept>

namespace speech {

nlohmann::ordered_json& KeywordLists::of(AnnouncementClass id)
{
    return const_cast<nlohmann::ordered_json&>(std::as_const(*this).of(id));
}

const nlohmann::ordered_json& KeywordLists::of(AnnouncementClass id) const
{
    switch (id) {
    case AnnouncementClass::not_in_service: return not_service;
    case AnnouncementClass::number_error: return number_error;
    case AnnouncementClass::number_changed: return number_changed;
    case AnnouncementClass::out_of_reach: return out_of_reach;
    case AnnouncementClass::refused: return refused;
    case AnnouncementClass::congestion: return congestion;
    case AnnouncementClass::voicemail: return voicemail;
    case AnnouncementClass::fax: return fax;
    case AnnouncementClass::person: return person;
    case AnnouncementClass::none: break;
    }
    throw std::out_of_range("announcement class without a keyword list");
}

std::vector<std::string> split_keywords(std::string_view text)
{
    std::vector<std::string> keywords;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = trim_unicode_space(text.substr(0, comma));
        // An empty keyword would be found in every transcript.
        if (!item.empty())
            keywords.emplace_back(item);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return keywords;
}

AnnouncementClass match_class(const KeywordLists& lists, std::string_view voice_text, const ClassFilter& only)
{
    for (const AnnouncementClassInfo& info : announcement_classes()) {
        if (only && !only(info))
            continue;
        const nlohmann::ordered_json& value = lists.of(info.id);
        if (value.is_null())
            continue;
        if (!value.is_string())
            throw std::invalid_argument("keyword setting " + std::string(info.settings_key) +
                                        " is not text: " + value.dump());
        for (const std::string& keyword : split_keywords(value.get_ref<const std::string&>())) {
            if (voice_text.find(keyword) != std::string_view::npos)
                return info.id;
        }
    }
    return AnnouncementClass::none;
}

std::string match_keyword_lists(const KeywordLists& lists, const std::string& voice_text)
{
    return std::string(label_of(match_class(lists, voice_text)));
}

} // namespace speech
