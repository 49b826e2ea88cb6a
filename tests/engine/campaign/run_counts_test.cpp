#include "engine/campaign/run_counts.h"

#include <gtest/gtest.h>

TEST(RunCounts, TextAndWhatIsLeft)
{
    struct Case {
        RunCounts counts;
        const char* text;
        int left;
    };
    const Case cases[] = {
        {{0, 0, 0}, "完了 0 / 0", 0},
        {{0, 2, 8}, "完了 0 / 8・通話中 2", 8},
        // The last call still under way: one left, not none.
        {{7, 1, 8}, "完了 7 / 8・通話中 1", 1},
        {{8, 0, 8}, "完了 8 / 8", 0},
        // A resumed list counts what was done before it.
        {{15, 2, 20}, "完了 15 / 20・通話中 2", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_counts_text(c.counts), c.text);
        EXPECT_EQ(c.counts.left(), c.left) << c.text;
    }
}

TEST(RunCounts, FromTheQueue)
{
    struct Case {
        int handed_out, in_progress, list_count, real_total;
        RunCounts counts;
    };
    const Case cases[] = {
        {0, 0, 8, 8, {0, 0, 8}},
        {8, 1, 8, 8, {7, 1, 8}},
        // What a resume left: the 12 before it are done.
        {3, 2, 8, 20, {13, 2, 20}},
    };
    for (const Case& c : cases) {
        const RunCounts counts = RunCounts::of(c.handed_out, c.in_progress, c.list_count, c.real_total);
        EXPECT_EQ(counts.done, c.counts.done);
        EXPECT_EQ(counts.in_progress, c.counts.in_progress);
        EXPECT_EQ(counts.total, c.counts.total);
    }
}
