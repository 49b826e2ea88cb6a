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
