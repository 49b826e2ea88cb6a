/*
 * Queues call starts and releases them under two limits, a minimum gap and a window of unanswered
 * INVITEs. submit(), the timer and, through it, answered() all end in pump(), the one place that
 * sends.
 */
#include "voip/invite_pacer.h"

#include <re.h>

namespace voip::detail {

struct InvitePacer::Timer {
    struct tmr tmr;
};

InvitePacer::InvitePacer(std::chrono::milliseconds interval, unsigned max_waiting)
    : interval_(interval), max_waiting_(max_waiting), timer_(std::make_unique<Timer>())
{
    tmr_init(&timer_->tmr);
}

InvitePacer::~InvitePacer()
{
    // The timer callback holds a raw pointer to this object.
    tmr_cancel(&timer_->tmr);
}

void InvitePacer::submit(Send send)
{
    queue_.push_back(std::move(send));
    pump();
}

void InvitePacer::answered()
{
    if (waiting_ > 0)
        --waiting_;
    // Called from libre's handlers: the next INVITE leaves from the timer,
    // outside them.
    if (!queue_.empty())
        arm(std::chrono::milliseconds(0));
}

bool InvitePacer::window_full() const
{
    return max_waiting_ > 0 && waiting_ >= max_waiting_;
}

void InvitePacer::pump()
{
    while (!queue_.empty()) {
        if (window_full())
            return;     // answered() carries on
        const auto now = std::chrono::steady_clock::now();
        // With a 50 ms interval and the last send 20 ms ago, the timer waits 30 ms; rounding up
        // keeps it from firing early.
        if (any_sent_ && now < last_sent_ + interval_) {
            arm(std::chrono::ceil<std::chrono::milliseconds>(last_sent_ + interval_ - now));
            return;
        }
        Send send = std::move(queue_.front());
        queue_.pop_front();
        // A false result uses up neither gap nor window, so the next one goes at once.
        if (send())
            sent();
    }
}

void InvitePacer::arm(std::chrono::milliseconds delay)
{
    tmr_start(&timer_->tmr, static_cast<uint64_t>(delay.count()),
              [](void* arg) { static_cast<InvitePacer*>(arg)->pump(); }, this);
}

void InvitePacer::sent()
{
    any_sent_ = true;
    last_sent_ = std::chrono::steady_clock::now();
    ++waiting_;
}

} // namespace voip::detail
