/*
 * Sends and collects RTP packets over one loopback UDP socket. The constructor binds it and learns
 * its port, send() builds the fixed 12-byte header by hand, and receive() takes such headers apart
 * again into RtpPacket values. joined_payload() then turns a received batch into one run of audio
 * bytes.
 */
#include "rtp_socket.h"

#include <algorithm>
#include <stdexcept>

#include "voip/socket_api.h"

#ifdef _WIN32
#include "wine_host.h"
#else
#include <poll.h>
#endif

namespace {
constexpr size_t kHeader = 12;
constexpr uint32_t kSsrc = 0x42524e56;
}  // namespace

using voip::detail::close_socket;

RtpSocket::RtpSocket()
{
#ifdef _WIN32
    wine_host::start_winsock();
#endif
    fd_ = voip::detail::open_udp_socket();
    if (fd_ < 0)
        throw std::runtime_error("cannot create a UDP socket");
    // Several seconds of audio may wait here until the test reads it.
    int buffer = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    // sin_port stays 0, so bind picks a free port and getsockname reads it back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The destructor does not run when the constructor throws, so the socket has to be closed
        // here.
        close_socket(fd_);
        throw std::runtime_error("cannot bind a UDP socket on loopback");
    }
    port_ = ntohs(addr.sin_port);
}

RtpSocket::~RtpSocket()
{
    close_socket(fd_);
}

bool RtpSocket::send(int port, int payload_type, uint16_t sequence, uint32_t timestamp, const std::string& payload)
{
    std::string packet(kHeader, '\0');
    // Version 2 in the top two bits; no padding, no extension and a CSRC count of 0.
    packet[0] = static_cast<char>(0x80);
    packet[1] = static_cast<char>(payload_type & 0x7f);
    packet[2] = static_cast<char>(sequence >> 8);
    packet[3] = static_cast<char>(sequence & 0xff);
    // Both 32-bit fields go out most significant byte first, whatever the machine's own order.
    for (int i = 0; i < 4; ++i) {
        packet[4 + i] = static_cast<char>(timestamp >> (24 - 8 * i));
        packet[8 + i] = static_cast<char>(kSsrc >> (24 - 8 * i));
    }
    packet += payload;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(fd_, packet.data(), static_cast<int>(packet.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<int>(packet.size());
}

std::vector<RtpPacket> RtpSocket::receive(std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    std::vector<RtpPacket> packets;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[2048];
    while (std::chrono::steady_clock::now() < deadline) {
#ifdef _WIN32
        WSAPOLLFD p{static_cast<SOCKET>(fd_), POLLIN, 0};
        // The quiet time starts afresh for each datagram. The limit is checked only between polls,
        // so the call can outlast it by up to one quiet period.
        if (::WSAPoll(&p, 1, static_cast<int>(quiet.count())) <= 0)
            break;
#else
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
            break;
#endif
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const int n = static_cast<int>(::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len));
        // A failed recvfrom gives -1 and is skipped here as well.
        if (n < static_cast<int>(kHeader))
            continue;
        const auto* b = reinterpret_cast<const unsigned char*>(buffer);
        RtpPacket packet;
        packet.payload_type = b[1] & 0x7f;
        packet.sequence = static_cast<uint16_t>(b[2] << 8 | b[3]);
        packet.timestamp = static_cast<uint32_t>(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7];
        // The low four bits count CSRC entries of 4 bytes each: a first byte of 0x82 puts the
        // payload at 12 + 8 = 20. The min below keeps a count larger than the datagram from
        // reaching past its end, leaving an empty payload.
        size_t header = kHeader + 4 * (b[0] & 0x0f);
        packet.payload.assign(buffer + std::min(header, static_cast<size_t>(n)), buffer + n);
        packet.source_port = ntohs(from.sin_port);
        packets.push_back(std::move(packet));
    }
    return packets;
}

std::string RtpSocket::joined_payload(const std::vector<RtpPacket>& packets)
{
    std::string all;
    for (const auto& packet : packets)
        all += packet.payload;
    return all;
}
