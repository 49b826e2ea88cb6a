#pragma once

// The one clock of the SIP thread that serves every call's audio. Plain C++.

#include <cstdint>
#include <memory>

namespace voip::detail {

class MediaSession;

// One RTP packet's audio: 20 ms.
constexpr int64_t kPacketUs = 20000;
// Received audio is read every third tick (60 ms): a read then finds about
// three packets, which saves two of every three system calls and, while
// no player sends, two of every three wake-ups; recording does not care
// for 60 ms of delay.
constexpr int64_t kDrainEvery = 3;

// Microseconds on the steady clock.
int64_t media_now_us();

// Every 20 ms while a player sends, it sends what each player owes; every
// 60 ms it drains each RTP socket. Sockets are not watched one by one, so a
// packet does not wake the thread: at 32 calls in early media that is 17
// wake-ups a second instead of 1600.
class MediaClock {
public:
    MediaClock();
    ~MediaClock();
    MediaClock(const MediaClock&) = delete;
    MediaClock& operator=(const MediaClock&) = delete;

    void add(MediaSession* session);
    void remove(MediaSession* session);
    // A player started: tick every 20 ms from the next slot on.
    void wake();

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

} // namespace voip::detail
