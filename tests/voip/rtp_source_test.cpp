#include "voip/rtp_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using voip::detail::RtpSource;

sockaddr_in address(const char* ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

std::string text(const sockaddr_in* a)
{
    if (!a)
        return "none";
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a->sin_addr, ip, sizeof(ip));
    return std::string(ip) + ":" + std::to_string(ntohs(a->sin_port));
}

// Each row: packets in order, what is taken, and where our audio goes then.
TEST(RtpSource, TakesTheSdpAddressOrTheFirstSourceAndHoldsIt)
{
    struct Packet {
        const char* ip;
        int port;
        bool taken;
    };
    struct Case {
        const char* what;
        bool sdp_known;
        std::vector<Packet> packets;
        std::string sends_to;
    };
    const Case cases[] = {
        {"the SDP address, then a stranger", true,
         {{"10.0.0.5", 4000, true}, {"10.0.0.77", 4000, false}, {"10.0.0.5", 4000, true}}, "10.0.0.5:4000"},
        {"the SDP's host from another port is someone else once it spoke", true,
         {{"10.0.0.5", 4000, true}, {"10.0.0.5", 4002, false}}, "10.0.0.5:4000"},
        {"behind NAT: the first source is learnt and held", true,
         {{"192.0.2.1", 30000, true}, {"192.0.2.1", 30000, true}, {"10.0.0.77", 4000, false}}, "192.0.2.1:30000"},
        {"a source learnt first gives way to the SDP address for good", true,
         {{"10.0.0.77", 4000, true}, {"10.0.0.5", 4000, true}, {"10.0.0.77", 4000, false}}, "10.0.0.5:4000"},
        {"no SDP (an answer without one): the first source", false,
         {{"10.0.0.9", 5000, true}, {"10.0.0.77", 5000, false}}, "10.0.0.9:5000"},
        {"nothing heard yet: to the SDP address", true, {}, "10.0.0.5:4000"},
        {"nothing known: nowhere", false, {}, "none"},
    };
    for (const Case& c : cases) {
        RtpSource source;
        if (c.sdp_known)
            source.expect(address("10.0.0.5", 4000));
        for (const Packet& p : c.packets)
            EXPECT_EQ(source.accept(address(p.ip, p.port)), p.taken) << c.what << ": " << p.ip << ":" << p.port;
        EXPECT_EQ(text(source.destination()), c.sends_to) << c.what;
    }
}

} // namespace
