/*
 * Keeps two backoffs for one line, one for registering and one for placing calls, both computed by
 * the same doubling. Registering again ends only the outage: the call backoff and both counts stay
 * until a verdict.
 */
#include "engine/lines/line_health.h"

#include <algorithm>

namespace {

// 0 for none, then step, 2 step, 4 step ... at most max_wait.
LineHealth::Clock::duration doubling(int count, LineHealth::Clock::duration step, LineHealth::Clock::duration max_wait)
{
    if (count == 0)
        return LineHealth::Clock::duration::zero();
    LineHealth::Clock::duration wait = step;
    // A count of 3 and a step of 5 s double twice, to 20 s; the test against the cap keeps a large
    // count from overflowing.
    for (int i = 1; i < count && wait < max_wait; ++i)
        wait *= 2;
    return std::min(wait, max_wait);
}

} // namespace

LineHealth::Clock::duration LineHealth::wait() const
{
    return doubling(attempts_, step_, max_wait_);
}

void LineHealth::take_out(const std::string& reason, Clock::time_point now)
{
    out_ = true;
    reason_ = reason;
    next_ = now + wait();
}

void LineHealth::path_failed(const std::string& reason, Clock::time_point now, Clock::duration retry_after)
{
    take_out(reason, now);
    // Counted before the wait is computed, so the first failure already holds calls back by one
    // step, not zero.
    ++path_failures_;
    calls_from_ = now + std::max(doubling(path_failures_, step_, max_wait_), retry_after);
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
    path_failures_ = 0;
}
