#pragma once

// RTP audio of one call: G.711 in and out at the line's 8 kHz, the recorder
// and player connections. Lives on the SIP thread. Plain C++.

#include "voip/endpoint.h"
#include "voip/media_port.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace voip::detail {

struct RemoteMedia {
    std::string ip;
    uint16_t port = 0;
    int pt = -1;            // 0 PCMU or 8 PCMA
    std::string codec;
};

std::string make_sdp_offer(const std::string& ip, uint16_t port, uint64_t session_id);

// Reads the first audio stream of an SDP answer; false with a reason when
// it offers nothing we can send and receive.
bool parse_sdp_answer(std::string_view sdp, RemoteMedia& remote, std::string& why);

class MediaSession;
class RtpPortRange;

// The one clock of the SIP thread that serves every call's audio: every
// 20 ms while a player sends, it sends what each player owes; every 60 ms
// it drains each RTP socket. Sockets are not watched one by one, so a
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

class MediaSession {
public:
    // Opens the RTP socket on `local_ip` on the next port of `ports` and
    // joins `clock`. Throws Error.
    MediaSession(const std::string& local_ip, RtpPortRange& ports, MediaClock& clock);
    ~MediaSession();
    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;

    uint16_t local_port() const;
    void set_remote(const RemoteMedia& remote);
    // Called when the codec becomes known from the audio itself (an answer
    // without SDP).
    void on_codec(std::function<void(const std::string&)> handler);
    bool active() const;
    std::string codec() const;

    void add_sink(std::shared_ptr<RecorderPort> sink);
    void remove_sink(const RecorderPort* sink);
    void add_source(std::shared_ptr<PlayerPort> source);
    void remove_source(const PlayerPort* source);

    // Hands what is still held to the sinks and stops both directions.
    void close();

    // One tick of the clock: send what is due, and read what arrived when
    // `drain`. True while a player still sends.
    bool tick(int64_t now_us, bool drain);

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

} // namespace voip::detail
