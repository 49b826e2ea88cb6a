/*
 * Decides what a call's transcript means by plain substring search. Each setting is split into
 * keywords only when its turn comes, and the first hit ends the search, so later lists are not
 * even checked for their type.
 */
#include "speech/keyword_match.h"

#include "platform/unicode_text.h"

#include <array>
#include <utility>
#include <stdexcept>

namespace speech {

namespace {

struct KeywordList {
    const char* key;
    nlohmann::ordered_json KeywordLists::*value;
    const char* label;
};

// The order is the priority: a transcript holding both a voicemail and a fax keyword gives
// VOICEMAIL.
constexpr std::array<KeywordList, 4> lists_in_order{{
    {"not_service", &KeywordLists::not_service, "NOT_IN_SERVICE"},
    {"number_error", &KeywordLists::number_error, "NUMBER_ERROR"},
    {"voicemail", &KeywordLists::voicemail, "VOICEMAIL"},
    {"fax", &KeywordLists::fax, "FAX"},
}};

} // namespace

std::vector<std::string> split_keywords(std::string_view text)
{
    std::vector<std::string> keywords;
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a comma left, substr(0, npos) takes the whole rest, so the last item is handled
        // like the others: "a, ,b" gives "a" and "b".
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

std::string match_keyword_lists(const KeywordLists& lists, const std::string& voice_text)
{
    for (const KeywordList& list : lists_in_order) {
        const nlohmann::ordered_json& value = lists.*list.value;
        if (value.is_null())
            continue;
        if (!value.is_string())
            throw std::invalid_argument(std::string("keyword setting ") + list.key + " is not text: " + value.dump());
        for (const std::string& keyword : split_keywords(value.get_ref<const std::string&>())) {
            // Compares bytes, so case matters and a keyword also hits inside a longer word: "fax"
            // is found in "telefax".
            if (voice_text.find(keyword) != std::string::npos)
                return list.label;
        }
    }
    return "UNKNOWN";
}

} // namespace speech
