#pragma once

#include <chrono>
#include <string>

// Whether one line may take numbers, and when it next tries to register
// after it was taken out: at once, then after 1, 2, 4 ... steps, at most
// `max_wait` apart. After a path failure its next call also waits 1, 2,
// 4 ... steps (or the server's Retry-After when longer), however soon it
// registers again: a registrar that answers says nothing of the path. Both
// schedules start afresh once a check on the line gives a verdict. Used by
// the line's own worker only.
class LineHealth {
public:
    using Clock = std::chrono::steady_clock;

    LineHealth(Clock::duration step, Clock::duration max_wait) : step_(step), max_wait_(max_wait) {}

    // Its registration lapsed.
    void take_out(const std::string& reason, Clock::time_point now);
    // A path failure on the line: out, and no call before its backoff.
    void path_failed(const std::string& reason, Clock::time_point now, Clock::duration retry_after);
    // A registration attempt is being made.
    void attempt_started();
    // It failed: the next waits longer.
    void attempt_failed(const std::string& reason, Clock::time_point now);
    // The line is registered again.
    void back_in();
    // A check on the line gave a verdict: the path works.
    void verdict();

    bool out() const { return out_; }
    const std::string& reason() const { return reason_; }
    Clock::time_point next_attempt() const { return next_; }
    // No call on the line before this.
    Clock::time_point calls_from() const { return calls_from_; }
    // How long the next attempt waits after a failure: 0, step, 2 step ...
    Clock::duration wait() const;

private:
    Clock::duration step_;
    Clock::duration max_wait_;
    bool out_ = false;
    std::string reason_;
    int attempts_ = 0;   // since the last verdict on the line
    int path_failures_ = 0;   // since the last verdict on the line
    Clock::time_point next_{};
    Clock::time_point calls_from_{};
};
