// The SDP body of a 183 or 200, which any host on the network can send.
#include "fuzz_input.h"

#include "voip/sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    voip::detail::RemoteMedia remote;
    std::string why;
    if (voip::detail::parse_sdp_answer(as_text(data, size), remote, why)) {
        if (remote.port == 0 || (remote.pt != 0 && remote.pt != 8) || remote.ip.empty())
            __builtin_trap();   // an accepted answer names something we can send to
    } else if (why.empty()) {
        __builtin_trap();
    }
    return 0;
}
