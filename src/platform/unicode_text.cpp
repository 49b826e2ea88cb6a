/*
 * Decodes UTF-8 one code point at a time, and builds trimming and folding on that decoder.
 * Malformed input always moves the position by one byte, so the loops end and later valid
 * characters are still found.
 */
#include "platform/unicode_text.h"

bool is_unicode_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// `pos` must be below text.size(); the first byte is read unchecked.
char32_t next_code_point(std::string_view text, std::size_t& pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload bits: for length 3 it is 0x0F, so E3 80 80 starts as
    // 3 and grows to 0x3000.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    pos += length;
    return c;
}

std::string_view trim_unicode_space(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_unicode_space(next_code_point(text, next)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // The last sequence starts at most 3 continuation bytes back.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t pos = start;
        // The decoded character must end exactly at `end`. In a space followed by a stray 0x80,
        // the space decodes but stops one byte short, so both bytes stay.
        if (!is_unicode_space(next_code_point(text, pos)) || pos != end)
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string fold_full_width_ascii(std::string_view text)
{
    constexpr char32_t kFirst = 0xFF01;   // full-width "!"
    constexpr char32_t kLast = 0xFF5E;    // full-width "~"
    // 0xFEE0: U+FF15 less this is 0x35, the digit 5.
    constexpr char32_t kOffset = kFirst - U'!';
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        // Keeping the start lets other text be copied byte for byte, so malformed bytes are not
        // turned into U+FFFD.
        const std::size_t start = pos;
        const char32_t c = next_code_point(text, pos);
        if (c >= kFirst && c <= kLast)
            folded += static_cast<char>(c - kOffset);
        else
            folded.append(text.substr(start, pos - start));
    }
    return folded;
}
