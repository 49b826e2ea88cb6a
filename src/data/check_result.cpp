/*
 * Turns the values of a check result into text. The list of times is built from decimal codes and
 * real_text, in the order the entries are stored.
 */
#include "data/check_result.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

bool sip_times_contains(const SipTimes& times, int code)
{
    return std::any_of(times.begin(), times.end(), [code](const auto& entry) { return entry.first == code; });
}

std::string real_text(double value)
{
    // NaN and infinity have no decimal digits, so they read as zero.
    if (!std::isfinite(value))
        return "0.0";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return "0.0";
    // to_chars writes no terminating null, so its end pointer bounds the text. 12.0 comes out as
    // "12" and gains ".0" below, while 5.6 already has its point.
    std::string text(buffer, end);
    // to_chars picks exponent form for very large or small values; a result
    // never holds such seconds, but keep a point in any case.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

std::string sip_times_text(const SipTimes& times)
{
    std::string text = "{";
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i)
            text += ", ";
        text += std::to_string(times[i].first) + ": " + real_text(times[i].second);
    }
    return text + "}";
}

std::string sip_code_text(const SipCode& code)
{
    if (const int* value = std::get_if<int>(&code))
        return std::to_string(*value);
    if (const std::string* value = std::get_if<std::string>(&code))
        return *value;
    // Reached when no code has been set yet.
    return {};
}
