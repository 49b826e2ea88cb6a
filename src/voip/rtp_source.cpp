/*
 * Holds one source address per call and checks each packet's sender against it, letting the SDP
 * address replace one learned earlier.
 */
#include "voip/rtp_source.h"

namespace voip::detail {

namespace {

bool same(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

} // namespace

bool RtpSource::accept(const sockaddr_in& from)
{
    if (sdp_ && same(from, *sdp_)) {
        held_ = from;
        held_is_sdp_ = true;
        return true;
    }
    if (held_)
        return same(from, *held_);
    held_ = from;
    return true;
}

const sockaddr_in* RtpSource::destination() const
{
    // The pointer leads into this object and must not outlive it.
    if (held_)
        return &*held_;
    return sdp_ ? &*sdp_ : nullptr;
}

} // namespace voip::detail
