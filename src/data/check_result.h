#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Status code to seconds since the call started, in the order first read.
using SipTimes = std::vector<std::pair<int, double>>;

bool sip_times_contains(const SipTimes& times, int code);

// The `sip_code` of a result: nothing yet, a status code, or the text "None"
// that marks a call that never got one.
using SipCode = std::variant<std::monostate, int, std::string>;

// What one number check yields; the fields in the order of the result file's
// logic (not its columns). Absent fields are empty optionals.
struct CheckResult {
    std::string datetime;               // "%Y-%m-%d %H:%M:%S", local time
    std::string end_datetime;
    std::string number;
    std::string status = "UNKNOWN";
    SipCode sip_code;
    std::string reason;
    std::string extension;
    double duration = 0.0;              // seconds, to the nearest 0.1
    std::optional<std::string> voice;
    std::optional<std::string> disconnect;
    std::optional<SipTimes> sip_times;
    std::optional<std::string> text;
};

// "{180: 0.532, 200: 4.1}": codes in decimal, seconds as the shortest real
// that reads back the same, with at least one decimal.
std::string sip_times_text(const SipTimes& times);

// The shortest decimal that reads back as `value`, always with a point: 0.0,
// 5.6, 12.0.
std::string real_text(double value);

// "" / "486" / "None".
std::string sip_code_text(const SipCode& code);
