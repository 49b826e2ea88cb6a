#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct RtpPacket {
    int payload_type = -1;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    std::string payload;
    int source_port = 0;
};

// A UDP socket on 127.0.0.1 with a port chosen by the system: an RTP
// endpoint for a sipp peer to stream to or echo to, or a SIP address
// that swallows requests and never answers.
class RtpSocket {
public:
    RtpSocket();
    ~RtpSocket();
    RtpSocket(const RtpSocket&) = delete;
    RtpSocket& operator=(const RtpSocket&) = delete;

    int port() const { return port_; }

    // One RTP packet to 127.0.0.1:port (SSRC fixed, marker clear).
    bool send(int port, int payload_type, uint16_t sequence, uint32_t timestamp, const std::string& payload);

    // Everything that arrives until nothing came for `quiet` (or `limit`
    // has passed). Datagrams shorter than an RTP header are skipped.
    std::vector<RtpPacket> receive(std::chrono::milliseconds quiet, std::chrono::milliseconds limit = std::chrono::seconds(30));

    // Payloads joined in arrival order, which loopback keeps (sequence
    // numbers start anywhere and may wrap).
    static std::string joined_payload(const std::vector<RtpPacket>& packets);

private:
    int fd_ = -1;
    int port_ = 0;
};
