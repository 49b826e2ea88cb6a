#include "engine/check/phone_number.h"

#include "data/utf8_text.h"
#include "data/verdict_names.h"
#include "platform/local_time.h"

namespace {

bool removed(char32_t c)
{
    switch (c) {
    case U'-':
    case U'\u2010': // hyphen
    case U'\u2011': // non-breaking hyphen
    case U'\u2012': // figure dash
    case U'\u2013': // en dash
    case U'\u2014': // em dash
    case U'\u2015': // horizontal bar
    case U'\u2212': // minus sign
    case U'\u30FC': // katakana prolonged sound mark, typed for a hyphen
    case U'\uFF70': // its half-width form
    case U'\uFE63': // small hyphen-minus
    case U'.':
    case U'(':
    case U')':
    case U'\'':
    case U'"':
        return true;
    default:
        // Beyond the listed marks, Unicode blanks go too, the ideographic space among them.
        return is_unicode_space(c);
    }
}

// Encodes one code point in one to four bytes: U+3042 takes the three-byte branch and becomes E3
// 81 82.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string normalize_phone_number(std::string_view entry)
{
    std::string out;
    out.reserve(entry.size());
    for (std::size_t pos = 0; pos < entry.size();) {
        // Moves pos past the character, which is why the loop has no step of its own. Folding
        // comes before the removal test, so a full-width hyphen or parenthesis is dropped like its
        // ASCII form; U+FF11 becomes 0x31, "1".
        char32_t c = next_code_point(entry, pos);
        // The full-width forms of ASCII (０-９, ＋, －, （）, ．, Ａ ...) as ASCII.
        if (c >= U'\uFF01' && c <= U'\uFF5E')
            c = c - 0xFF01 + 0x21;
        if (!removed(c))
            append_utf8(out, c);
    }
    return out;
}

std::optional<std::string> dialable_number(std::string_view entry)
{
    std::string number = normalize_phone_number(entry);
    std::size_t digits = 0;
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (!(c == '*' || c == '#' || (c == '+' && i == 0)))
            return std::nullopt;
    }
    if (digits == 0 || digits > kMaxDialledDigits || number.size() > kMaxDialledLength)
        return std::nullopt;
    return number;
}

std::string readable_entry(std::string_view entry)
{
    std::size_t pos = 0;
    for (std::size_t count = 0; pos < entry.size() && count < kReadableEntry; ++count)
        next_code_point(entry, pos);
    if (pos >= entry.size())
        return std::string(entry);
    return std::string(entry.substr(0, pos)) + "…";
}

CheckResult not_a_phone_number_result(const std::string& entry)
{
    CheckResult result;
    result.datetime = format_local_now("%Y-%m-%d %H:%M:%S");
    result.end_datetime = result.datetime;
    result.number = readable_entry(entry);
    result.status = verdict_name::error;
    result.reason = kNotAPhoneNumber;
    return result;
}
