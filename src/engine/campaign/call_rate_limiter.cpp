/*
 * Hands out call start times from one shared sequence of slots: acquire() books the next slot
 * under the mutex and sleeps until it comes, while cancel() wakes the sleepers and turns them
 * away.
 */
#include "engine/campaign/call_rate_limiter.h"

#include <algorithm>

void CallRateLimiter::reset(double per_second)
{
    std::lock_guard lock(mutex_);
    // A day between calls at most: an absurdly small rate must not overflow the clock.
    const double seconds = per_second > 0 ? std::min(1.0 / per_second, 86400.0) : 0.0;
    spacing_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    next_slot_ = {};
    cancelled_ = false;
}

bool CallRateLimiter::acquire()
{
    std::unique_lock lock(mutex_);
    if (cancelled_)
        return false;
    if (spacing_ == Clock::duration::zero())
        return true;
    // Idle time earns no burst: with a spacing of 0.5 s, three callers arriving together at second
    // 10 get 10, 10.5 and 11.
    const auto slot = std::max(Clock::now(), next_slot_);
    next_slot_ = slot + spacing_;
    return !wake_.wait_until(lock, slot, [this] { return cancelled_; });
}

void CallRateLimiter::cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
}
