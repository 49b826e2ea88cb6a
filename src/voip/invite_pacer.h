#pragma once

// Paces call starts on the SIP thread. Plain C++.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace voip::detail {

// Lets INVITEs leave at most one per `interval` and with at most
// `max_waiting` of them still waiting for their first response; the rest
// wait here in order. A burst of call starts would otherwise bring a burst
// of 100s and 183s that overflows the SIP socket's receive buffer before
// the SIP thread reads it, and a 183 lost that way is never sent again.
// Loop thread only.
class InvitePacer {
public:
    // Sends one INVITE; false when it did not leave (the call ended while
    // it waited, or sending failed and ended it). Must not throw.
    using Send = std::function<bool()>;

    InvitePacer(std::chrono::milliseconds interval, unsigned max_waiting);
    ~InvitePacer();
    InvitePacer(const InvitePacer&) = delete;
    InvitePacer& operator=(const InvitePacer&) = delete;

    // Sends at once when the pace allows it and nothing waits before it,
    // else queues it.
    void submit(Send send);

    // An INVITE that left got its first response, or its call ended.
    void answered();

private:
    struct Timer;   // libre's timer, kept out of this header

    bool window_full() const;
    // Sends what the pace allows now and arms the timer for the rest.
    void pump();
    void arm(std::chrono::milliseconds delay);
    void sent();

    std::chrono::milliseconds interval_;
    unsigned max_waiting_;
    std::deque<Send> queue_;
    unsigned waiting_ = 0;
    bool any_sent_ = false;
    std::chrono::steady_clock::time_point last_sent_;
    std::unique_ptr<Timer> timer_;
};

} // namespace voip::detail
