#include "platform/unicode_text.h"

#include <array>

namespace {

// The white space characters outside ASCII, as UTF-8.
constexpr std::array<std::string_view, 19> kUnicodeSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool ascii_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || (c >= '\x1c' && c <= '\x1f');
}

// Length of the white space character at the start (or end) of `text`, 0 when none.
size_t space_at_front(std::string_view text)
{
    if (!text.empty() && ascii_space(text.front()))
        return 1;
    for (std::string_view space : kUnicodeSpaces)
        if (text.starts_with(space))
            return space.size();
    return 0;
}

size_t space_at_back(std::string_view text)
{
    if (!text.empty() && ascii_space(text.back()))
        return 1;
    for (std::string_view space : kUnicodeSpaces)
        if (text.ends_with(space))
            return space.size();
    return 0;
}

} // namespace

std::string trim_white_space(std::string_view text)
{
    while (size_t n = space_at_front(text))
        text.remove_prefix(n);
    while (size_t n = space_at_back(text))
        text.remove_suffix(n);
    return std::string(text);
}
