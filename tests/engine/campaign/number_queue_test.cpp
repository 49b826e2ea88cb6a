#include "support/temp_work_dir.h"

#include "data/resume_store.h"
#include "engine/campaign/number_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = NumberQueue::Clock;
using Take = NumberQueue::Take;

const Clock::time_point t0{};

// Takes the next entry at `now`; its index, or -1 with what take said.
int take(NumberQueue& queue, Clock::time_point now, Take* taken = nullptr, Clock::time_point* wake_at = nullptr)
{
    NumberQueue::Entry entry;
    Clock::time_point wake{};
    const Take t = queue.take(entry, now, wake);
    if (taken)
        *taken = t;
    if (wake_at)
        *wake_at = wake;
    return t == Take::entry ? entry.index : -1;
}

// The list in order; numbers a killed run already did are passed over; the
// end of the list waits while checks may still give a number back.
TEST(NumberQueue, HandsOutInOrderPassingOverDoneEntries)
{
    NumberQueue queue(30s);
    queue.load({"a", "b", "c", "d"}, 10, {11, 13});
    EXPECT_EQ(take(queue, t0), 0);
    EXPECT_EQ(take(queue, t0), 2);
    Take taken;
    Clock::time_point wake_at;
    EXPECT_EQ(take(queue, t0, &taken, &wake_at), -1);
    EXPECT_EQ(taken, Take::wait) << "two checks in flight";
    EXPECT_EQ(wake_at, Clock::time_point::max());
    queue.settled();   // no verdict: stays handed out
    queue.finish(2);
    EXPECT_EQ(take(queue, t0, &taken), -1);
    EXPECT_EQ(taken, Take::none);
    EXPECT_EQ(queue.position(), (std::pair{4, 4}));
}

struct PathCase {
    const char* name;
    Clock::duration retry_after;
    Clock::duration due_after;
};

class NumberQueueRetry : public testing::TestWithParam<PathCase> {};

// A number whose path failed comes back after the retry delay, or after the
// server's Retry-After when that is longer; meanwhile it does not count as
// handed out.
TEST_P(NumberQueueRetry, GivenBackNumberIsDueAfterItsDelay)
{
    const auto& c = GetParam();
    NumberQueue queue(30s);
    queue.load({"a"});
    ASSERT_EQ(take(queue, t0), 0);
    EXPECT_EQ(queue.path_failed(0, t0, c.retry_after), NumberQueue::PathFailure::retry_later);
    EXPECT_EQ(queue.position(), (std::pair{0, 1}));
    Take taken;
    Clock::time_point wake_at;
    EXPECT_EQ(take(queue, t0 + c.due_after - 1ms, &taken, &wake_at), -1);
    EXPECT_EQ(taken, Take::wait);
    EXPECT_EQ(wake_at, t0 + c.due_after);
    EXPECT_EQ(take(queue, t0 + c.due_after), 0);
}

INSTANTIATE_TEST_SUITE_P(Engine, NumberQueueRetry, testing::Values(
    PathCase{"retry_delay", 0s, 30s},
    PathCase{"retry_after_shorter", 5s, 30s},
    PathCase{"retry_after_longer", 120s, 120s}),
    [](const auto& info) { return std::string(info.param.name); });

// The third path failure of a number gives it its ERROR row only while
// other numbers got rows meanwhile; when every number fails, the path is
// down and the number waits for it.
TEST(NumberQueue, ErrorRowAfterThreeFailuresOnlyWhileOthersGetThrough)
{
    for (const bool others_get_through : {true, false}) {
        SCOPED_TRACE(others_get_through ? "others get through" : "nothing gets through");
        NumberQueue queue(30s);
        queue.load({"a", "b"});
        Clock::time_point now = t0;
        ASSERT_EQ(take(queue, now), 0);
        ASSERT_EQ(take(queue, now), 1);
        for (int failure = 1; failure <= 3; ++failure) {
            const auto left = queue.path_failed(0, now, 0s);
            if (failure == 1 && others_get_through) {
                queue.row_written();
                queue.finish(1);
            }
            if (failure < 3 || !others_get_through) {
                EXPECT_EQ(left, NumberQueue::PathFailure::retry_later) << failure;
                now += 30s;
                ASSERT_EQ(take(queue, now), 0) << failure;
            } else {
                EXPECT_EQ(left, NumberQueue::PathFailure::error_row);
            }
        }
    }
}

// A row written out of order never moves the checkpoint past a number
// whose row is not on disk, and an older checkpoint stored late never
// takes back a newer one.
TEST(NumberQueue, CheckpointNeverPassesAnUnwrittenRow)
{
    TempWorkDir dir;
    write_resume_copy("a\nb\nc\n");
    NumberQueue queue(30s);
    queue.load({"a", "b", "c"});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(take(queue, t0), i);

    const auto second = queue.finish(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->position, 0u);
    EXPECT_EQ(second->done_beyond, std::vector<std::size_t>{1});
    const auto first = queue.finish(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->position, 2u);
    EXPECT_TRUE(first->done_beyond.empty());

    queue.store(*first);
    queue.store(*second);   // late: the file keeps the newer one
    const auto state = read_resume_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->position, 2u);
    EXPECT_FALSE(queue.finish(7)) << "outside the list";
}

} // namespace
