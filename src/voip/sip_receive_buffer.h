#pragma once

// The SIP socket's receive buffer. Plain C++.

#include <cstdint>
#include <string>

namespace voip::detail {

// What the SIP socket asks for: the 100s and 183s of a burst of call
// starts wait there until the SIP thread reads them. The system default
// (about 208 KB) holds the answers to some 60 calls; pacing keeps a burst
// far below that, this leaves room for a SIP thread held up by other work.
constexpr int kSipReceiveBufferBytes = 2 * 1024 * 1024;

// The descriptor of this process's UDP socket bound to ip:port, or -1.
// libre does not hand out its sockets, so they are looked up by address.
int find_udp_socket(const std::string& ip, uint16_t port);

// Asks the UDP socket bound to ip:port for kSipReceiveBufferBytes; says on
// standard error when the socket is not found or the system grants less.
void enlarge_sip_receive_buffer(const std::string& ip, uint16_t port);

} // namespace voip::detail
