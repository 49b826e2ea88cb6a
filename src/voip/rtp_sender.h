#pragma once

// Our RTP audio to the far end of one call: the players' 20 ms frames mixed,
// G.711 encoded and paced against the clock. Plain C++; the socket and the
// destination stay with the media session.

#include "voip/media_port.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace voip::detail {

class RtpSender {
public:
    // Gets each packet to send, header included.
    using Output = std::function<void(const uint8_t* packet, size_t size)>;

    // Sequence number, timestamp and SSRC start at random values.
    RtpSender();

    void add_source(std::shared_ptr<PlayerPort> source);
    void remove_source(const PlayerPort* source);
    // Stops sending and lets every source go.
    void stop();
    bool sending() const { return sending_; }

    // Starts the pace at `now_us` unless it runs already, and sends the first packet.
    void start(int64_t now_us, int pt, const Output& out);
    // Sends the packets due by `now_us`. `pt` is 0 PCMU or 8 PCMA; while it
    // is unknown (-1) or `out` is empty the frames are read and dropped, so
    // the announcement keeps its pace.
    void send_due(int64_t now_us, int pt, const Output& out);

private:
    bool send_frame(int pt, const Output& out);

    std::vector<std::shared_ptr<PlayerPort>> sources_;
    bool sending_ = false;
    int64_t start_ = 0;
    int64_t sent_ = 0;
    bool marker_ = true;
    uint16_t seq_;
    uint32_t ts_;
    uint32_t ssrc_;
};

// The 12-byte RTP header (RFC 3550, version 2, no CSRC) at `p`.
void write_rtp_header(uint8_t* p, bool marker, int pt, uint16_t seq, uint32_t ts, uint32_t ssrc);

} // namespace voip::detail
