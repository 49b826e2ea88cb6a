/*
 * Splits the text at its colon and throws, quoting the text, before a half-filled address can be
 * returned.
 */
#include "engine/lines/server_address.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

ServerAddress split_server(const std::string& server)
{
    // With exactly one colon, find below cannot fail, and an IPv6 literal is refused.
    if (std::count(server.begin(), server.end(), ':') != 1)
        throw std::invalid_argument("server \"" + server + "\" must be host:port with exactly one colon");
    const size_t colon = server.find(':');
    ServerAddress out{server.substr(0, colon), server.substr(colon + 1)};
    if (out.host.empty())
        throw std::invalid_argument("server \"" + server + "\" has no host");
    // all_of holds for an empty range, so an empty port needs its own test.
    if (out.port.empty() || !std::all_of(out.port.begin(), out.port.end(), [](unsigned char c) { return std::isdigit(c); }))
        throw std::invalid_argument("server \"" + server + "\" has no numeric port");
    return out;
}
