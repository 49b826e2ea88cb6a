/*
 * Binds one new UDP socket per successful call to an even port, trying the range in a circle from
 * a random start until a bind succeeds or fails for a reason other than a taken or forbidden port.
 */
#include "voip/rtp_port_range.h"

#include "voip/error.h"

#include "voip/socket_api.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace voip::detail {

// An odd first port is rounded up, and the cap of 65534 keeps the candidates within uint16_t.
RtpPortRange::RtpPortRange(unsigned first, unsigned last)
    : first_(first + (first & 1)), last_(std::min(last, 65534u)), random_(std::random_device{}())
{
}

int RtpPortRange::open(const std::string& ip, uint16_t& port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1)
        throw Error(EINVAL, "media", "bad local address " + ip);
    int fd = open_udp_socket();
    if (fd < 0) {
        const int err = socket_errno();
        throw Error(err, "media", std::string("cannot open an RTP socket: ") + std::strerror(err));
    }
    set_nonblocking(fd);
    // Also the error reported when the range is empty and no bind is tried.
    int err = EADDRINUSE;
    if (first_ <= last_) {
        // From 10000 to 10009 this gives 5 ports, 10000 to 10008.
        const unsigned count = (last_ - first_) / 2 + 1;
        unsigned p = first_ + 2 * static_cast<unsigned>(random_() % count);
        for (unsigned tried = 0; tried < count; ++tried) {
            addr.sin_port = htons(static_cast<uint16_t>(p));
            const unsigned following = p + 2 > last_ ? first_ : p + 2;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
                port = static_cast<uint16_t>(p);
                return fd;
            }
            err = socket_errno();
            // An address this host does not have would fail on the next port too.
            if (err != EADDRINUSE && err != EACCES)
                break;
            p = following;
        }
    }
    close_socket(fd);
    throw Error(err, "media", "no free RTP port from " + std::to_string(first_) + " to " + std::to_string(last_) +
                                  ": " + std::strerror(err));
}

} // namespace voip::detail
