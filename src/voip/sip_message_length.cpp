/*
 * Works out where a SIP message ends inside its datagram by finding the empty line after the
 * header and scanning the header lines for a Content-Length. The small helpers compare names
 * without regard to case, trim blanks and read the number strictly. A result is never larger than
 * the datagram, so a caller can use it as a new end.
 */
#include "voip/sip_message_length.h"

#include <cstdint>

namespace voip::detail {

namespace {

char lower(char c)
{
    // ASCII only, so the result does not depend on the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A decimal number of at most 9 digits (no message is that long).
std::optional<size_t> decimal(std::string_view text)
{
    // Nine digits stay below 1,000,000,000, which fits even a 32-bit size_t. An empty value or a
    // sign is refused as well.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    return value;
}

} // namespace

std::optional<size_t> sip_message_length(std::string_view datagram)
{
    // SIP starts with a method or "SIP/2.0": a letter.
    const auto first = static_cast<unsigned char>(datagram.empty() ? 0 : datagram.front());
    if (datagram.size() <= 4 || !((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
        return datagram.size();
    const size_t header_end = datagram.find("\r\n\r\n");
    if (header_end == std::string_view::npos)
        return std::nullopt;
    // With a 300-byte header, empty line included, and a Content-Length of 50, a datagram of 360
    // bytes gives 350 and one of 340 gives nullopt.
    const size_t body_start = header_end + 4;
    std::optional<size_t> length;
    // Header lines after the start line; folded lines start with a blank.
    size_t at = datagram.find("\r\n") + 2;
    // The last header line ends at header_end, so the search for its "\r\n" always succeeds and
    // the loop stops at the empty line.
    while (at < header_end + 2) {
        size_t end = datagram.find("\r\n", at);
        const std::string_view line = datagram.substr(at, end - at);
        at = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.empty() || line.front() == ' ' || line.front() == '\t')
            continue;
        const std::string_view name = trimmed(line.substr(0, colon));
        // "l" is the compact form of the name.
        if (!same_name(name, "content-length") && !same_name(name, "l"))
            continue;
        const std::optional<size_t> value = decimal(trimmed(line.substr(colon + 1)));
        // Repeated headers pass as long as their values are equal.
        if (!value || (length && *length != *value))
            return std::nullopt;
        length = value;
    }
    if (!length)
        return datagram.size();
    // Cannot wrap below zero, as the empty line was found inside the datagram.
    if (datagram.size() - body_start < *length)
        return std::nullopt;
    return body_start + *length;
}

} // namespace voip::detail
