#pragma once

#include <optional>
#include <string>
#include <vector>

// Whether a run may hand out its next number, and what the operator is told
// when it may not and when it may again. The run holds when every line is
// out, when path failures come in a row over all lines, while rows or
// checkpoints wait for a file that refuses them, and while recordings find
// no room on the disk. Each pause and each recovery is said once.
//
// Pure and not locked: the run keeps it under its own lock and logs what
// its events return.
class RunGate {
public:
    // Path failures in a row, over all lines, that pause the run until a
    // line registers again.
    static constexpr int path_failures_to_pause = 3;

    // A new run over `lines` lines, all in.
    void new_run(int lines);

    // No pause, no row waiting, room for recordings.
    bool open() const;
    // The run waits for its lines: every line is out, or a streak of path failures.
    bool paused() const;

    // Line `line` is out for `reason`; the pause's line when that puts the
    // last one out.
    std::optional<std::string> line_out(int line, const std::string& reason);
    // Line `line` registered again: the run tries again (it has recovered
    // only once a number gets a verdict).
    void line_back(int line);
    // A check met a path failure: the pause's line when the streak is long enough.
    std::optional<std::string> path_failure(const std::string& cause);
    // A number got its verdict: the streak ends, and the recovery's line
    // when the run had been paused.
    std::optional<std::string> verdict();

    // A row or a checkpoint was refused for the first time: it waits, and
    // `refusal` is said unless another waiting one said it.
    std::optional<std::string> write_refused(const std::string& refusal);
    // A waiting one was written: the recovery's line once none waits.
    std::optional<std::string> write_done();
    // A waiting one was given up (the run stopped).
    void write_given_up();

    // A recording found no room: true when this starts the wait for room
    // (then the caller says why and waits), false when one waits already.
    bool disk_full();
    // The wait for room ended: the recovery's line when room came.
    std::optional<std::string> disk_wait_ended(bool room);

private:
    bool all_lines_out() const;

    std::vector<bool> out_;
    int lines_out_ = 0;
    int failure_streak_ = 0;   // path failures in a row, over all lines
    bool streak_pause_ = false;
    bool pause_said_ = false;
    int writes_waiting_ = 0;   // rows and checkpoints the disk or the file refused
    bool write_refusal_said_ = false;
    bool disk_full_ = false;   // a recording found no room: wait for it
};
