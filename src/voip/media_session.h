#pragma once

// RTP audio of one call: G.711 in and out at the line's 8 kHz, the recorder
// and player connections. Lives on the SIP thread. Plain C++.

#include "voip/media_clock.h"
#include "voip/media_port.h"
#include "voip/sdp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace voip::detail {

class RtpPortRange;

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
