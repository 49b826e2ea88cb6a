/*
 * Parses a ring timeout by one strict rule, whether typed or stored; stored numbers are turned
 * into text first so that both take the same path.
 */
#include "engine/check/ring_timeout.h"

#include "platform/unicode_text.h"

#include <string>

namespace {

constexpr int kMinRingTimeout = 1;     // seconds
constexpr int kMaxRingTimeout = 300;

} // namespace

std::optional<int> parse_ring_timeout(std::string_view typed)
{
    const std::string folded = fold_full_width_ascii(typed);
    const std::string_view text = trim_unicode_space(folded);
    // Three characters at most keep the value under 1000, so the sum below cannot overflow. "005"
    // passes as 5, "0300" is refused.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < kMinRingTimeout || value > kMaxRingTimeout)
        return std::nullopt;
    return value;
}

std::optional<int> parse_stored_ring_timeout(const nlohmann::ordered_json& stored)
{
    if (stored.is_string())
        return parse_ring_timeout(std::string_view(stored.get_ref<const std::string&>()));
    // A number as the field would show it: 15.0 is no whole number of seconds.
    if (stored.is_number())
        return parse_ring_timeout(std::string_view(stored.dump()));
    // Null, booleans, arrays and objects hold no timeout.
    return std::nullopt;
}
