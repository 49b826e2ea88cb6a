#include "data/result_summary.h"

#include "data/verdict_names.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr const auto& kVerdicts = verdict_name::in_reading_order;

// A verdict outside the known list ranks one past the last known one, so it sorts behind them all.
int rank(const std::string& verdict)
{
    auto it = std::find(kVerdicts.begin(), kVerdicts.end(), verdict);
    return it == kVerdicts.end() ? static_cast<int>(kVerdicts.size()) : static_cast<int>(it - kVerdicts.begin());
}

// Seconds of a "%Y-%m-%d %H:%M:%S" text, counted as if it were UTC: only
// differences are taken, so the zone does not matter.
std::optional<long long> stamp_seconds(const std::string& text)
{
    int y, mo, d, h, mi, s;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // sscanf takes any integers; this refuses dates such as 2024-02-30.
    if (!date.ok())
        return std::nullopt;
    // 1970-01-02 00:01:05 gives 86400 + 60 + 5 = 86465.
    return sys_days(date).time_since_epoch().count() * 86400LL + h * 3600LL + mi * 60LL + s;
}

// Display columns of a text: wide (non-ASCII) characters take two.
std::size_t columns(std::string_view text)
{
    // UTF-8 continuation bytes (10xxxxxx) add nothing, so each character counts once, at its first
    // byte: "合計" is six bytes but 4 columns.
    std::size_t width = 0;
    for (unsigned char c : text)
        if (c < 0x80)
            ++width;
        else if ((c & 0xC0) != 0x80)
            width += 2;
    return width;
}

} // namespace

void ResultSummary::add(const ResultRow& row)
{
    ++total_;
    auto it = std::find_if(counts_.begin(), counts_.end(), [&](const Count& c) { return c.verdict == row.status; });
    if (it != counts_.end()) {
        ++it->count;
    } else {
        const int r = rank(row.status);
        // The first entry of a higher rank; inserting before it keeps the vector sorted.
        auto at = std::find_if(counts_.begin(), counts_.end(), [&](const Count& c) { return rank(c.verdict) > r; });
        // Unknown texts keep the order they were first seen in.
        if (r == static_cast<int>(kVerdicts.size()))
            at = counts_.end();
        counts_.insert(at, {row.status, 1});
    }
    const auto start = stamp_seconds(row.datetime);
    // A row without an end time counts as ending when it started.
    const auto end = stamp_seconds(row.end_datetime.empty() ? row.datetime : row.end_datetime);
    if (start && (!first_start_ || *start < *stamp_seconds(*first_start_)))
        first_start_ = row.datetime;
    if (end && (!last_end_ || *end > *stamp_seconds(*last_end_)))
        last_end_ = row.end_datetime.empty() ? row.datetime : row.end_datetime;
}

void ResultSummary::add(const std::vector<ResultRow>& rows)
{
    for (const ResultRow& row : rows)
        add(row);
}

void ResultSummary::remove(const ResultRow& row)
{
    auto it = std::find_if(counts_.begin(), counts_.end(), [&](const Count& c) { return c.verdict == row.status; });
    if (it == counts_.end())
        return;
    --total_;
    if (--it->count == 0)
        counts_.erase(it);
}

void ResultSummary::clear()
{
    *this = ResultSummary();
}

int ResultSummary::count_of(const std::string& verdict) const
{
    for (const Count& c : counts_)
        if (c.verdict == verdict)
            return c.count;
    return 0;
}

std::string ResultSummary::table() const
{
    const std::string total_label = "合計";
    std::size_t width = columns(total_label);
    for (const Count& c : counts_)
        width = std::max(width, columns(c.verdict.empty() ? "(空)" : c.verdict));
    auto line = [&](const std::string& label, int count) {
        const std::string shown = label.empty() ? "(空)" : label;
        const std::string number = std::to_string(count);
        // Two spaces, then the count right-aligned in six columns: with width 4, "合計" and 12 are
        // separated by 0 + 2 + 4 spaces.
        return shown + std::string(width - columns(shown) + 2 + (number.size() < 6 ? 6 - number.size() : 0), ' ') +
               number + "\n";
    };
    std::string text;
    for (const Count& c : counts_)
        text += line(c.verdict, c.count);
    text += line(total_label, total_);
    return text;
}

std::optional<std::chrono::seconds> ResultSummary::span() const
{
    if (!first_start_ || !last_end_)
        return std::nullopt;
    // An end before the start, as after a clock set back, gives zero rather than a negative span.
    return std::chrono::seconds(std::max(0LL, *stamp_seconds(*last_end_) - *stamp_seconds(*first_start_)));
}

Pace pace_of(int done, std::chrono::seconds elapsed, int remaining)
{
    Pace pace;
    // Also keeps the divisions below from dividing by zero.
    if (done <= 0 || elapsed.count() <= 0)
        return pace;
    pace.per_minute = done * 60.0 / static_cast<double>(elapsed.count());
    const double seconds_each = static_cast<double>(elapsed.count()) / done;
    // Adding 0.5 rounds to the nearest second, as the cast truncates. 30 done in 60 s with 45
    // remaining: 2 s each, 90 s left.
    pace.left = std::chrono::seconds(static_cast<long long>(std::max(0, remaining) * seconds_each + 0.5));
    return pace;
}

std::string duration_text(std::chrono::seconds duration)
{
    const long long total = std::max(0LL, static_cast<long long>(duration.count()));
    char text[32];
    // Hours are not wrapped into days: 3725 s is "1:02:05", 100 hours "100:00:00".
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

std::string pace_text(int done, std::chrono::seconds elapsed)
{
    char per_minute[32];
    // Only the rate is used here, so the remaining count is passed as 0; before the first number
    // is done it prints 0.0.
    std::snprintf(per_minute, sizeof per_minute, "%.1f", pace_of(done, elapsed, 0).per_minute);
    return "経過時間: " + duration_text(elapsed) + "\n1分あたり: " + per_minute + " 件\n";
}

std::string summary_report(const std::string& file, const ResultSummary& summary, int done,
                           std::chrono::seconds elapsed)
{
    return "判定ごとの件数 (" + file + "):\n" + summary.table() + pace_text(done, elapsed);
}
