// Every datagram that reaches the SIP socket passes this check first.
#include "fuzz_input.h"

#include "voip/sip_message_length.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto length = voip::detail::sip_message_length(as_text(data, size));
    if (length && *length > size)
        __builtin_trap();
    return 0;
}
