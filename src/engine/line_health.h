#pragma once

#include <chrono>
#include <string>

// Whether one line may take numbers, and when it next tries to register
// after it was taken out: at once, then after 1, 2, 4 ... steps, at most
// `max_wait` apart. The schedule starts afresh once a check on the line
// gives a verdict. Used by the line's own worker only.
class LineHealth {
public:
    using Clock = std::chrono::steady_clock;

    LineHealth(Clock::duration step, Clock::duration max_wait) : step_(step), max_wait_(max_wait) {}

    // A path failure on the line, or its registration lapsed.
    void take_out(const std::string& reason, Clock::time_point now);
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
    // How long the next attempt waits after a failure: 0, step, 2 step ...
    Clock::duration wait() const;

private:
    Clock::duration step_;
    Clock::duration max_wait_;
    bool out_ = false;
    std::string reason_;
    int attempts_ = 0;   // since the last verdict on the line
    Clock::time_point next_{};
};
