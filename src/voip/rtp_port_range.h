#pragma once

// Where the calls' RTP sockets are bound. Plain C++.

#include <cstdint>
#include <string>

namespace voip::detail {

// The even ports from `first` to `last`, handed out in turn: each search
// starts after the port the previous one took and wraps round once, so a
// burst of calls costs one bind each instead of one for every port already
// taken, and a port freed by an ended call is not reused at once (late
// packets of that call would land in the next one). Loop thread only.
class RtpPortRange {
public:
    RtpPortRange(unsigned first, unsigned last);

    // A non-blocking UDP socket bound to `ip` on the next free even port,
    // which goes into `port`. Throws Error when every port is taken.
    int open(const std::string& ip, uint16_t& port);

private:
    unsigned first_;
    unsigned last_;
    unsigned next_;
};

} // namespace voip::detail
