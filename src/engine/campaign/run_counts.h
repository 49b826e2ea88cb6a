#pragma once

#include <string>

// Where a run stands in its list, as the operator reads it: numbers done
// (row on disk, or given up without one), numbers whose call is under way,
// and the list's length (counting what a resumed list had done before).
struct RunCounts {
    int done = 0;
    int in_progress = 0;
    int total = 0;

    // `handed_out` numbers of a list of `list_count` handed out and not
    // given back, `in_progress` of them being checked; `real_total`: the
    // resume copy's length, longer when the list is what a resume left
    // (the numbers before it count as done).
    static RunCounts of(int handed_out, int in_progress, int list_count, int real_total);

    // Numbers still to finish, the calls under way included.
    int left() const;
};

// "完了 {done} / {total}", then "・通話中 {n}" while calls are under way.
std::string run_counts_text(const RunCounts& counts);
