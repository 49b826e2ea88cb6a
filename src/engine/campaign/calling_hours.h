#pragma once

#include "engine/campaign/start_refusal.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// "Now", for Start and the automatic stop; tests place it where they need.
class LocalClock {
public:
    virtual ~LocalClock() = default;
    virtual std::chrono::system_clock::time_point now() const { return std::chrono::system_clock::now(); }
};

// Minute of the local day (hour x 60 + minute) of `when`.
int local_minute_of_day(std::chrono::system_clock::time_point when);

// "H:MM", "HH:M" ...: hours 0-23 in one or two digits, a colon, minutes
// 0-59 in one or two digits, nothing around them; full-width digits and
// colon read as theirs. The minute of the day.
std::optional<int> parse_time_of_day(std::string_view text);

// Why a run may not start at `now` with the end time `end_text` (trimmed),
// or nothing when it may.
std::optional<StartRefusal> check_calling_time(std::chrono::system_clock::time_point now,
                                               const std::string& end_text);

// The first of those checks alone: whether `now` lies from 08:00 to 20:59.
std::optional<StartRefusal> check_calling_window(std::chrono::system_clock::time_point now);

// Start's first check: the ring timeout typed in its field, or stored in
// the settings, is one a call can use (parse_ring_timeout).
std::optional<StartRefusal> check_ring_timeout(std::string_view text);
std::optional<StartRefusal> check_stored_ring_timeout(const nlohmann::ordered_json& stored);

// Whether the automatic stop is due: the end time parses and `now` is at or
// past it.
bool end_time_reached(std::chrono::system_clock::time_point now, const std::string& end_text);
