/*
 * Keeps the phase of a call as a few flags and timestamps and derives the one limit that applies
 * from them. take() checks a code against due() before recording it, so a late code cannot move
 * the call into a phase with a later deadline.
 */
#include "engine/check/call_limits.h"

CallLimits::CallLimits(Clock::time_point start, std::chrono::seconds ring_timeout, double announce_seconds,
                       const CheckTiming& timing)
    : start_(start),
      ring_timeout_(ring_timeout),
      announce_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(announce_seconds))),
      no_response_(timing.no_response),
      no_progress_(ring_timeout + timing.no_progress_grace)
{
}

bool CallLimits::take(int code, Clock::time_point at)
{
    if (code == 0)
        return true;
    // A code arriving exactly at the deadline is already late.
    if (at >= due().at)
        return false;
    any_code_ = true;
    // The first 183 and 180 fix their times; repeats do not extend the limit.
    if (code == 200)
        answered_ = true;
    else if (code == 183 && !early_)
        early_ = at;
    else if (code == 180 && !ringing_)
        ringing_ = at;
    return true;
}

void CallLimits::announcing(Clock::time_point at)
{
    if (!announcing_)
        announcing_ = at;
}

CallLimits::Due CallLimits::due() const
{
    using check::Limit;
    // The order ranks the phases: answer, early media, ringing, then nothing heard.
    if (answered_)
        return announcing_ ? Due{Limit::answer, *announcing_ + announce_} : Due{};
    // A 183 after a 180 moves the call to early media for good.
    if (early_)
        return {Limit::early_media, *early_ + std::chrono::seconds(kEarlyMediaSeconds)};
    if (ringing_)
        return {Limit::ring, *ringing_ + ring_timeout_};
    // Nothing but 100 Trying, or nothing at all: the line must not be held for ever.
    return {Limit::deadline, start_ + (any_code_ ? no_progress_ : no_response_)};
}
