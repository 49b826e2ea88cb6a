#pragma once

// The parts of a SIP URI the layer needs. Plain C++.

#include <cstdint>
#include <string>

namespace voip::detail {

// Splits "sip:user@host:port;params" into its user and host:port.
struct SipUriParts {
    std::string user;
    std::string host;
    uint16_t port = 0;
};
bool parse_sip_uri(const std::string& uri, SipUriParts& parts);

} // namespace voip::detail
