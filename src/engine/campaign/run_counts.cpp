/*
 * Turns handed-out and in-progress figures into done and total, and words them for display.
 */
#include "engine/campaign/run_counts.h"

#include <algorithm>

RunCounts RunCounts::of(int handed_out, int in_progress, int list_count, int real_total)
{
    // With real_total 10, list_count 6, 3 handed out and 1 in progress, done is 4 + 3 - 1 = 6.
    const int done_before = std::max(0, real_total - list_count);
    return RunCounts{done_before + handed_out - in_progress, in_progress, real_total};
}

int RunCounts::left() const
{
    return std::max(0, total - done);
}

std::string run_counts_text(const RunCounts& counts)
{
    std::string text = "完了 " + std::to_string(counts.done) + " / " + std::to_string(counts.total);
    if (counts.in_progress > 0)
        text += "・通話中 " + std::to_string(counts.in_progress);
    return text;
}
