/*
 * Feeds CallLimits status codes at chosen times and checks which ones it still accepts and which
 * limit then runs. take() is asked about each code in turn; after an accepted 200, announcing()
 * gives the moment the announcement starts, and due() names the limit in force and when it ends.
 * The times are computed from kStart and nothing sleeps, so limits of many seconds are checked at
 * once.
 */
#include "engine/check/call_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using check::Limit;
using Clock = CallLimits::Clock;

const Clock::time_point kStart = Clock::time_point() + 1000s;

// Codes as they came, in ms after the call was placed; the answer's
// announcement, if any, starts 20 ms after the 200.
struct Row {
    const char* name;
    std::vector<std::pair<int, int>> codes;
    // Counts from the front: the loop stops at the first refused code, so a 487 listed after a
    // late 200 is never offered.
    std::size_t taken;                 // how many of them count
    Limit limit;
    int due_ms;
};

// Ring timeout 5 s, announcement 3.5 s. With only a 100 the ring timeout and the 30 s grace add up
// to 35000 ms; a 180 at 300 ms gives 300 + 5000 = 5300 ms instead. The seven seconds of early
// media are not set here: a 183 at 1000 ms is due at 8000.
CallLimits limits_for_test()
{
    CheckTiming timing;
    timing.no_response = 10s;
    timing.no_progress_grace = 30s;
    return CallLimits(kStart, 5s, 3.5, timing);
}

TEST(CallLimits, TheLimitThatAppliesAndWhetherALateCodeCounts)
{
    const std::vector<Row> rows = {
        {"Nothing yet: the INVITE's own deadline", {}, 0, Limit::deadline, 10000},
        {"Only 100 Trying: ring timeout and its grace", {{100, 40}}, 1, Limit::deadline, 35000},
        {"Ringing from the 180 as it came", {{100, 40}, {180, 300}}, 2, Limit::ring, 5300},
        {"A second 180 does not restart the ring", {{180, 300}, {180, 2000}}, 2, Limit::ring, 5300},
        {"A 200 just before the ring limit answers", {{180, 300}, {200, 5299}}, 2, Limit::answer, 5319 + 3500},
        {"A 200 at the ring limit is too late", {{180, 300}, {200, 5300}}, 1, Limit::ring, 5300},
        {"A 200 after the ring limit is too late", {{180, 300}, {200, 5301}, {487, 5400}}, 1, Limit::ring, 5300},
        {"A 183 after a 180 is early media for good", {{180, 300}, {183, 1000}, {180, 1500}}, 3, Limit::early_media,
         8000},
        {"A 200 within the early media answers", {{183, 100}, {200, 7099}}, 2, Limit::answer, 7119 + 3500},
        {"A 200 after seven seconds of early media is too late", {{183, 100}, {200, 7100}}, 1, Limit::early_media,
         7100},
        {"A code after the INVITE's own deadline is too late", {{180, 10000}}, 0, Limit::deadline, 10000},
        {"A final code while it rings counts", {{180, 300}, {486, 2000}}, 2, Limit::ring, 5300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallLimits limits = limits_for_test();
        std::size_t taken = 0;
        for (const auto& [code, ms] : row.codes) {
            const auto at = kStart + std::chrono::milliseconds(ms);
            if (!limits.take(code, at))
                break;
            ++taken;
            // Reached only for an accepted 200. One taken at 5299 ms has its announcement start at
            // 5319 and is due 3500 ms later, at 8819.
            if (code == 200)
                limits.announcing(at + 20ms);
        }
        EXPECT_EQ(taken, row.taken);
        const CallLimits::Due due = limits.due();
        EXPECT_EQ(due.limit, row.limit);
        EXPECT_EQ(due.at, kStart + std::chrono::milliseconds(row.due_ms));
    }
}

// The 200 is taken when its pass comes, but the announcement may start a
// little later: until it does, no limit runs.
TEST(CallLimits, AnAnswerWaitsForItsAnnouncement)
{
    CallLimits limits = limits_for_test();
    ASSERT_TRUE(limits.take(180, kStart + 100ms));
    ASSERT_TRUE(limits.take(200, kStart + 200ms));
    EXPECT_EQ(limits.due().limit, Limit::none);
    EXPECT_EQ(limits.due().at, Clock::time_point::max());
    limits.announcing(kStart + 250ms);
    limits.announcing(kStart + 900ms);   // the first start counts
    EXPECT_EQ(limits.due().at, kStart + 250ms + 3500ms);
}

} // namespace
