#pragma once

// Who may send a call its audio (strict RTP, against "RTP bleed"): any
// host that learns the port can send to it. Plain C++, pure.

#include "voip/socket_api.h"

#include <optional>

namespace voip::detail {

// Packets are taken from the address the far end's SDP gave, or from the
// first other source heard (a far end behind NAT sends from elsewhere),
// learned once and then held. The SDP address, once it speaks, is held for
// good. Everyone else is dropped, and our audio goes only to the held
// source, or to the SDP address until a source is held.
class RtpSource {
public:
    void expect(const sockaddr_in& sdp_address) { sdp_ = sdp_address; }
    // True when a packet from `from` is the call's; may learn `from`.
    bool accept(const sockaddr_in& from);
    // Where our RTP goes; null while nothing is known.
    const sockaddr_in* destination() const;

private:
    std::optional<sockaddr_in> sdp_;
    std::optional<sockaddr_in> held_;
    bool held_is_sdp_ = false;
};

} // namespace voip::detail
