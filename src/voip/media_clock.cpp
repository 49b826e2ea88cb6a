#include "voip/media_clock.h"

#include "voip/media_session.h"

#include <re.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace voip::detail {

int64_t media_now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct MediaClock::Impl {
    std::vector<MediaSession*> sessions;
    struct tmr timer{};
    int64_t start = 0;      // slot n falls on start + n * 20 ms
    int64_t slot = 0;       // the slot the timer is set for

    static void handler(void* arg) { static_cast<Impl*>(arg)->tick(); }

    void tick()
    {
        const int64_t now = media_now_us();
        const bool drain = slot % kDrainEvery == 0;
        bool sending = false;
        // Copy: a tick may end a session.
        auto current = sessions;
        for (MediaSession* session : current)
            if (std::find(sessions.begin(), sessions.end(), session) != sessions.end())
                sending |= session->tick(now, drain);
        if (sessions.empty())
            return;
        // Every slot while a player sends, else only the slots that read.
        int64_t next = sending ? slot + 1 : (slot / kDrainEvery + 1) * kDrainEvery;
        if (start + next * kPacketUs < now) {
            // Far behind (a stalled loop): start counting afresh.
            start = now;
            next = 1;
        }
        schedule(next);
    }

    // Paced against the start, not chained, so the period does not drift.
    void schedule(int64_t next)
    {
        slot = next;
        const int64_t wait_us = start + slot * kPacketUs - media_now_us();
        tmr_start(&timer, static_cast<uint64_t>(std::max<int64_t>(1, (wait_us + 999) / 1000)), handler, this);
    }

    void wake()
    {
        if (sessions.empty())
            return;
        const int64_t next = (media_now_us() - start) / kPacketUs + 1;
        if (!tmr_isrunning(&timer) || next < slot)
            schedule(next);
    }
};

MediaClock::MediaClock() : impl_(std::make_unique<Impl>())
{
    tmr_init(&impl_->timer);
}

MediaClock::~MediaClock()
{
    tmr_cancel(&impl_->timer);
}

void MediaClock::add(MediaSession* session)
{
    impl_->sessions.push_back(session);
    if (!tmr_isrunning(&impl_->timer)) {
        impl_->start = media_now_us();
        impl_->schedule(kDrainEvery);
    }
}

void MediaClock::wake()
{
    impl_->wake();
}

void MediaClock::remove(MediaSession* session)
{
    std::erase(impl_->sessions, session);
    if (impl_->sessions.empty())
        tmr_cancel(&impl_->timer);
}

} // namespace voip::detail
