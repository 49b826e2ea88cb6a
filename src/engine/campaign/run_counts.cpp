#include "engine/campaign/run_counts.h"

#include <algorithm>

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
