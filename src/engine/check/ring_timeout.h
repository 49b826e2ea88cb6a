#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// How long a call may ring, in whole seconds from 1 to 300, as the field is
// typed: digits alone, full-width ones too, with blanks around them ("+5",
// "5.0" or "1e2" in a field for seconds is a typing slip). Nothing when no
// call could use it. Start, the close, the command and each check read it
// through these alone.
std::optional<int> parse_ring_timeout(std::string_view text);

// The same for the value the settings store holds: a number, or text as
// the field was typed.
std::optional<int> parse_stored_ring_timeout(const nlohmann::ordered_json& stored);
