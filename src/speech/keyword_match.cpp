/*
 * Cuts a comma-separated setting into keywords and looks for them as plain, case-sensitive
 * substrings of a transcript, with the row order of announcement_classes() settling a text that
 * fits several lists.
 */
#include "speech/keyword_match.h"

#include "platform/unicode_text.h"

#include <utility>
#include <stdexcept>

namespace speech {

std::vector<std::string> split_keywords(std::string_view text)
{
    std::vector<std::string> keywords;
    while (true) {
        // Without a further comma this is npos and substr takes the whole rest, so the last item
        // is kept before the loop ends: "a, ,b" gives "a" and "b".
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

AnnouncementClass match_keyword_lists(const KeywordLists& lists, const std::string& voice_text,
                                      const ClassFilter& only)
{
    for (const AnnouncementClassInfo& info : announcement_classes()) {
        if (only && !only(info))
            continue;
        const nlohmann::ordered_json& value = lists.of(info.id);
        if (value.is_null())
            continue;
        // A hit in an earlier row returns before this check, so a malformed later list goes
        // unnoticed for that transcript.
        if (!value.is_string())
            throw std::invalid_argument("keyword setting " + std::string(info.settings_key) +
                                        " is not text: " + value.dump());
        for (const std::string& keyword : split_keywords(value.get_ref<const std::string&>())) {
            if (voice_text.find(keyword) != std::string::npos)
                return info.id;
        }
    }
    return AnnouncementClass::none;
}

} // namespace speech
