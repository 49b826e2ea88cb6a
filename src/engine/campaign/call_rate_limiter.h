#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Spaces the campaign's call starts over all its lines, as trunks and PBXs
// limit how many new calls they take a second: the starts come at least
// 1/rate apart, whichever line makes them. Shared by the workers.
class CallRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // A new run at `per_second` starts a second (0 or less: no cap);
    // forgets an earlier cancel.
    void reset(double per_second);

    // Waits for this caller's start slot. False when cancel() came first.
    bool acquire();

    // Wakes every waiting caller and refuses the rest until reset().
    void cancel();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    Clock::duration spacing_{};
    Clock::time_point next_slot_{};
    bool cancelled_ = false;
};
