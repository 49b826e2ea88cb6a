#pragma once

// How much of a SIP datagram is the message, by its Content-Length. Plain
// C++, pure.

#include <cstddef>
#include <optional>
#include <string_view>

namespace voip::detail {

// The length to read the datagram at: the header and the Content-Length
// bytes of body after it. Bytes beyond that body are not part of the
// message (RFC 3261 §18.3); without a Content-Length the body runs to the
// datagram's end. nullopt when the datagram holds less than the header says
// (a message cut on the way, never to be used cut), when its header has no
// end, or when two Content-Length headers disagree. What is not SIP text (a
// keep-alive, STUN) is left whole for the stack to judge.
std::optional<size_t> sip_message_length(std::string_view datagram);

} // namespace voip::detail
