#pragma once

// The far end's RTP audio of one call, from datagram to samples at the
// line's own 8 kHz: header checks, payload type, sequence order, lost audio
// filled by the timestamps, G.711 decoding. Plain C++; any host may send
// these packets, so nothing in them is trusted.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace voip::detail {

class RtpReceiver {
public:
    enum class Intake {
        dropped,        // not RTP, another payload type, late or repeated
        audio,          // audio of the call: its sender is where to answer
        codec_learnt,   // audio, and the first to tell the payload type
    };

    // `deliver` receives the decoded audio at 8 kHz, in order.
    explicit RtpReceiver(std::function<void(const int16_t*, size_t)> deliver);
    RtpReceiver(const RtpReceiver&) = delete;
    RtpReceiver& operator=(const RtpReceiver&) = delete;

    // 0 PCMU or 8 PCMA; before it is set, the first PCMU or PCMA packet sets it.
    void set_payload_type(int pt) { pt_ = pt; }
    int payload_type() const { return pt_; }

    Intake datagram(const uint8_t* packet, size_t size);
    // Hands on what is held back waiting for a missing packet.
    void flush();

private:
    struct Held {
        uint16_t seq;
        uint32_t ts;
        std::vector<int16_t> samples;
    };

    Intake receive(int packet_pt, uint16_t seq, uint32_t ts, uint32_t ssrc, const uint8_t* payload, size_t size);
    void reorder(uint32_t ssrc, Held packet);
    void emit(uint16_t seq, uint32_t ts, const int16_t* samples, size_t count);

    std::function<void(const int16_t*, size_t)> deliver_;
    int pt_ = -1;
    bool started_ = false;
    uint32_t ssrc_ = 0;
    uint16_t next_seq_ = 0;
    uint32_t next_ts_ = 0;
    std::vector<Held> held_;
    std::vector<int16_t> pcm8_;
};

} // namespace voip::detail
