// RTP packets, which any host that learns the port can send. The input is
// one byte for the payload type the SDP named (or none), then datagrams,
// each led by its length in two bytes.
#include "fuzz_input.h"

#include "voip/rtp_receiver.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t heard = 0;
    voip::detail::RtpReceiver rx([&](const int16_t*, size_t count) { heard += count; });
    if (data[0] % 3 != 2)
        rx.set_payload_type(data[0] % 3 == 0 ? 0 : 8);
    size_t datagrams = 0;
    for (size_t at = 1; at + 2 <= size;) {
        size_t len = std::min<size_t>((size_t(data[at]) << 8) | data[at + 1], size - at - 2);
        at += 2;
        rx.datagram(data + at, len);
        at += len;
        ++datagrams;
    }
    rx.flush();
    // Each packet brings at most 200 ms of audio and 1 s of filled silence.
    if (heard > datagrams * 2 * (1600 + 8000) + 64)
        __builtin_trap();
    if (rx.payload_type() != -1 && rx.payload_type() != 0 && rx.payload_type() != 8)
        __builtin_trap();
    return 0;
}
