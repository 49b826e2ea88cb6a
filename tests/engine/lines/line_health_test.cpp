#include "engine/lines/line_health.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = LineHealth::Clock;

struct BackoffCase {
    const char* name;
    std::vector<Clock::duration> retry_afters;   // one path failure each, in a row
    Clock::duration calls_wait;                  // after the last one
};

class LineBackoff : public testing::TestWithParam<BackoffCase> {};

// After a path failure the line's next call waits, however soon the line
// registers again: 1, 2, 4 ... steps, at most the maximum, or the server's
// Retry-After when that is longer.
TEST_P(LineBackoff, NextCallWaitsForTheBackoff)
{
    const auto& c = GetParam();
    LineHealth health(2s, 60s);
    const Clock::time_point now{};
    for (const auto retry_after : c.retry_afters) {
        health.path_failed("SIP: 503", now, retry_after);
        health.attempt_started();
        health.back_in();   // registered again at once
    }
    EXPECT_FALSE(health.out());
    EXPECT_EQ(health.calls_from() - now, c.calls_wait);
}

INSTANTIATE_TEST_SUITE_P(Engine, LineBackoff, testing::Values(
    BackoffCase{"first", {0s}, 2s},
    BackoffCase{"third_in_a_row", {0s, 0s, 0s}, 8s},
    BackoffCase{"capped", {0s, 0s, 0s, 0s, 0s, 0s, 0s, 0s}, 60s},
    BackoffCase{"retry_after_longer", {90s}, 90s},
    BackoffCase{"retry_after_shorter", {0s, 0s, 0s, 1s}, 16s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineHealth, VerdictStartsBothSchedulesAfresh)
{
    LineHealth health(2s, 60s);
    const Clock::time_point now{};
    for (int i = 0; i < 4; ++i) {
        health.path_failed("SIP: 503", now, 0s);
        health.attempt_started();
        health.back_in();
    }
    health.verdict();
    health.path_failed("SIP: 503", now, 0s);
    EXPECT_EQ(health.next_attempt(), now) << "registers again at once";
    EXPECT_EQ(health.calls_from() - now, 2s);
    // A lapsed registration holds no call back.
    LineHealth lapsed(2s, 60s);
    lapsed.take_out("回線の登録切れ", now);
    EXPECT_EQ(lapsed.calls_from(), Clock::time_point{});
}

} // namespace
