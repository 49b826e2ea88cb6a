#pragma once

// Where the calls' RTP sockets are bound. Plain C++.

#include <cstdint>
#include <random>
#include <string>

namespace voip::detail {

// The even ports from `first` to `last`. Each search starts at an even port
// drawn at random, so no one can tell the next call's port from the last
// one's, and goes up from there, wrapping round once: a burst of calls costs
// about one bind each, and a port freed by an ended call is rarely taken
// again soon (late packets of that call would land in the next one). Loop
// thread only.
class RtpPortRange {
public:
    RtpPortRange(unsigned first, unsigned last);

    // A non-blocking UDP socket bound to `ip` on the next free even port,
    // which goes into `port`. Throws Error when every port is taken.
    int open(const std::string& ip, uint16_t& port);

private:
    unsigned first_;
    unsigned last_;
    std::mt19937 random_;
};

} // namespace voip::detail
