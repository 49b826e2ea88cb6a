#include "voip/sip_message_length.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using voip::detail::sip_message_length;

// The whole datagram is the message.
constexpr size_t kAll = static_cast<size_t>(-1);

const std::string kHead = "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n";

TEST(SipMessageLength, TakesTheBodyItsContentLengthSaysAndRefusesLess)
{
    struct Case {
        const char* what;
        std::string datagram;
        std::optional<size_t> length;
    };
    const std::string whole = kHead + "Content-Length: 4\r\n\r\nbody";
    const Case cases[] = {
        {"body as long as said", whole, whole.size()},
        {"less body than said: cut on the way", kHead + "Content-Length: 5\r\n\r\nbody", std::nullopt},
        {"more than said: the rest is not the message", whole + "tail", whole.size()},
        {"compact form, any case, blanks", kHead + "l :  4 \r\n\r\nbody", kAll},
        {"CONTENT-LENGTH in capitals", kHead + "CONTENT-LENGTH: 0\r\n\r\n", kAll},
        {"no Content-Length: the body runs to the end", kHead + "\r\nbody", kAll},
        {"two that agree", kHead + "Content-Length: 0\r\nl: 0\r\n\r\n", kAll},
        {"two that disagree", kHead + "Content-Length: 0\r\nl: 4\r\n\r\nbody", std::nullopt},
        {"not a number", kHead + "Content-Length: 4x\r\n\r\nbody", std::nullopt},
        {"absurdly large", kHead + "Content-Length: 99999999999\r\n\r\nbody", std::nullopt},
        {"header never ends: cut before its end", kHead + "Content-Length: 0\r\n", std::nullopt},
        {"a header named like it is not it", kHead + "Content-Length-X: 9\r\n\r\nbody", kAll},
        {"keep-alive left to the stack", "\r\n\r\n", 4},
        {"not text (STUN) left to the stack", std::string("\x00\x01\x00\x00garbage", 11), 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sip_message_length(c.datagram), c.length == kAll ? c.datagram.size() : c.length) << c.what;
}

} // namespace
