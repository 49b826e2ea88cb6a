/*
 * Keeps one line's retry schedule: the count of attempts sets the wait, and a removal or failure
 * stamps the next due time from it. Count an attempt before reporting its failure, or the wait
 * does not grow.
 */
#include "engine/line_health.h"

#include <algorithm>

LineHealth::Clock::duration LineHealth::wait() const
{
    if (attempts_ == 0)
        return Clock::duration::zero();
    Clock::duration wait = step_;
    // Three attempts with a step of 5 s give 5, 10, 20 s; stopping at the cap also keeps the
    // doubling from overflowing.
    for (int i = 1; i < attempts_ && wait < max_wait_; ++i)
        wait *= 2;
    return std::min(wait, max_wait_);
}

void LineHealth::take_out(const std::string& reason, Clock::time_point now)
{
    out_ = true;
    reason_ = reason;
    next_ = now + wait();
}

void LineHealth::attempt_started()
{
    ++attempts_;
}

void LineHealth::attempt_failed(const std::string& reason, Clock::time_point now)
{
    reason_ = reason;
    next_ = now + wait();
}

void LineHealth::back_in()
{
    out_ = false;
}

void LineHealth::verdict()
{
    attempts_ = 0;
}
