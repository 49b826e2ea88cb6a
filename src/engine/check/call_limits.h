#pragma once

#include "engine/check/check_timing.h"
#include "engine/check/verdict.h"

#include <chrono>
#include <optional>

// Our limits on one followed call, from the status codes it got and the
// times they came: which limit applies and when it runs out. The follower
// waits until then or the call's next change; a code that came after the
// limit ran out is too late to count, however late the follower wakes.
class CallLimits {
public:
    using Clock = std::chrono::steady_clock;

    struct Due {
        check::Limit limit = check::Limit::none;
        Clock::time_point at = Clock::time_point::max();
    };

    CallLimits(Clock::time_point start, std::chrono::seconds ring_timeout, double announce_seconds,
               const CheckTiming& timing);

    // A status code that came at `at`: false, and not taken, when the limit
    // that applied had run out by then.
    bool take(int code, Clock::time_point at);
    // The answered call's announcement started: it is timed from here.
    void announcing(Clock::time_point at);

    // The limit that applies now and when it runs out. An answer whose
    // announcement has not started yet has none.
    Due due() const;

    const std::optional<Clock::time_point>& ringing_since() const { return ringing_; }
    const std::optional<Clock::time_point>& early_media_since() const { return early_; }
    const std::optional<Clock::time_point>& announcing_since() const { return announcing_; }
    bool answered() const { return answered_; }

private:
    Clock::time_point start_;
    std::chrono::seconds ring_timeout_;
    Clock::duration announce_;
    Clock::duration no_response_;
    Clock::duration no_progress_;

    bool any_code_ = false;
    bool answered_ = false;
    std::optional<Clock::time_point> ringing_;
    std::optional<Clock::time_point> early_;
    std::optional<Clock::time_point> announcing_;
};
