#include "speech/keyword_match.h"

#include <array>
#include <utility>
#include <stdexcept>

namespace speech {

namespace {

// Unicode's White_Space property.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// The code point starting at `at` and its length in bytes; a malformed
// sequence reads as one byte that is no white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return {0xFFFD, 1};
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return {0xFFFD, 1};
        c = (c << 6) | (next & 0x3F);
    }
    return {c, length};
}

std::string_view trim(std::string_view text)
{
    while (!text.empty()) {
        const auto [c, length] = decode_at(text, 0);
        if (!is_white_space(c))
            break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto [c, length] = decode_at(text, start);
        if (start + length != text.size() || !is_white_space(c))
            break;
        text.remove_suffix(length);
    }
    return text;
}

struct KeywordList {
    const char* key;
    nlohmann::ordered_json KeywordLists::*value;
    const char* label;
};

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
        const std::string_view item = trim(text.substr(0, comma));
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
            if (voice_text.find(keyword) != std::string::npos)
                return list.label;
        }
    }
    return "UNKNOWN";
}

} // namespace speech
