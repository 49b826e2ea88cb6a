/*
 * Decides whether a run may start and whether its end time has come, by turning local clock times
 * into minutes of the day and comparing those. The checks return a refusal filled with the
 * operator's text, or nothing when the value passes. The start check and the automatic stop read
 * the end time through the same parser, so one text means the same minute to both.
 */
#include "engine/campaign/calling_hours.h"

#include "engine/check/ring_timeout.h"
#include "platform/local_time.h"
#include "platform/unicode_text.h"

#include <cctype>

namespace {

constexpr int kFirstCallMinute = 8 * 60;          // 08:00
constexpr int kLastCallMinute = 20 * 60 + 59;     // 20:59
// One minute after the first permitted start, since an end time must lie after the current minute.
constexpr int kFirstEndMinute = 8 * 60 + 1;       // 08:01
constexpr int kLastEndMinute = 21 * 60;           // 21:00

// One or two digits, whole.
std::optional<int> small_number(std::string_view digits)
{
    // The limit of two digits also keeps the value within 0 to 99, so it cannot overflow.
    if (digits.empty() || digits.size() > 2)
        return std::nullopt;
    int value = 0;
    for (char c : digits) {
        // Bytes of non-ASCII text may be negative as char, and std::isdigit is undefined for those
        // without the cast.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<StartRefusal> ring_timeout_refusal()
{
    return StartRefusal{"発信タイムアウト設定エラー",
                        "❌ 発信タイムアウトは【 1 〜 300 】秒の整数で入力してください。\n\n例: 15",
                        StartRefusal::Field::ring_timeout};
}

} // namespace

int local_minute_of_day(std::chrono::system_clock::time_point when)
{
    const std::tm tm = local_tm(when);
    return tm.tm_hour * 60 + tm.tm_min;
}

std::optional<int> parse_time_of_day(std::string_view typed)
{
    const std::string folded = fold_full_width_ascii(typed);
    // A view into `folded`, which has to outlive it.
    const std::string_view text = folded;
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    // Split at the first colon: "9:5" gives 9 * 60 + 5 = 545, while "9:05:00" fails because
    // "05:00" is longer than two digits.
    const auto hours = small_number(text.substr(0, colon));
    const auto minutes = small_number(text.substr(colon + 1));
    if (!hours || !minutes || *hours > 23 || *minutes > 59)
        return std::nullopt;
    return *hours * 60 + *minutes;
}

std::optional<StartRefusal> check_calling_window(std::chrono::system_clock::time_point now)
{
    const int minute = local_minute_of_day(now);
    if (minute < kFirstCallMinute || minute > kLastCallMinute)
        return StartRefusal{"架電禁止時間帯エラー", "❌ 現在の時刻（" + format_local_time(now, "%H:%M") +
                                                      "）は、架電禁止時間帯です。\n発信は【 08:00 〜 20:59 】の間のみ有効です。"};
    return std::nullopt;
}

std::optional<StartRefusal> check_calling_time(std::chrono::system_clock::time_point now, const std::string& end_text)
{
    if (auto refusal = check_calling_window(now))
        return refusal;
    const int minute = local_minute_of_day(now);
    const auto end = parse_time_of_day(end_text);
    if (!end || *end < kFirstEndMinute || *end > kLastEndMinute)
        return StartRefusal{"終了時間設定エラー",
                            "❌ 終了時間は【 08:01 〜 21:00 】の間で「HH:MM」の正しい形式で再入力してください。\n\n例: 21:00",
                            StartRefusal::Field::end_time};
    // An equal minute is already too late: at 20:30 an end of 20:30 is refused and 20:31 passes.
    if (*end <= minute)
        return StartRefusal{"設定エラー", "❌ 終了時間（" + end_text + "）には、現在時刻（" +
                                              format_local_time(now, "%H:%M") + "）より未来の時間を設定してください。",
                            StartRefusal::Field::end_time};
    return std::nullopt;
}

std::optional<StartRefusal> check_ring_timeout(std::string_view text)
{
    return parse_ring_timeout(text) ? std::nullopt : ring_timeout_refusal();
}

std::optional<StartRefusal> check_stored_ring_timeout(const nlohmann::ordered_json& stored)
{
    return parse_stored_ring_timeout(stored) ? std::nullopt : ring_timeout_refusal();
}

bool end_time_reached(std::chrono::system_clock::time_point now, const std::string& end_text)
{
    const auto end = parse_time_of_day(end_text);
    // An end time that does not parse never counts as reached.
    return end && local_minute_of_day(now) >= *end;
}
