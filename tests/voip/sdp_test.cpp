#include "voip/sdp.h"

#include <gtest/gtest.h>

namespace {

struct SdpCase {
    const char* name;
    const char* sdp;
    bool usable;
    const char* ip;
    int port;
    int pt;
};

// Ends each line with CRLF, as SDP prescribes; kBareLf is written by hand because it tests plain
// newlines.
std::string lines(std::initializer_list<const char*> parts)
{
    std::string out;
    for (const char* p : parts)
        out += std::string(p) + "\r\n";
    return out;
}

class SdpAnswer : public testing::TestWithParam<SdpCase> {};

TEST_P(SdpAnswer, FirstAudioStreamWithG711IsTaken)
{
    const auto& c = GetParam();
    voip::detail::RemoteMedia remote;
    std::string why;
    ASSERT_EQ(voip::detail::parse_sdp_answer(c.sdp, remote, why), c.usable) << why;
    if (!c.usable) {
        EXPECT_FALSE(why.empty());
        return;
    }
    EXPECT_EQ(remote.ip, c.ip);
    EXPECT_EQ(remote.port, c.port);
    EXPECT_EQ(remote.pt, c.pt);
    // Usable rows expect type 0 or 8 only, so whatever isn't 0 must be PCMA.
    EXPECT_EQ(remote.codec, c.pt == 0 ? "PCMU" : "PCMA");
}

// The table keeps raw c_str() pointers, so these strings live at namespace scope and are defined
// above it.
const std::string kPcmu = lines({"v=0", "o=- 1 1 IN IP4 10.0.0.5", "s=-", "c=IN IP4 10.0.0.5", "t=0 0",
                                 "m=audio 16000 RTP/AVP 0 101", "a=rtpmap:0 PCMU/8000"});
const std::string kPcmaFirst = lines({"v=0", "c=IN IP4 10.0.0.5", "m=audio 16002 RTP/AVP 8 0"});
const std::string kMediaLevelAddress = lines({"v=0", "c=IN IP4 10.0.0.5", "m=audio 16004 RTP/AVP 0",
                                              "c=IN IP4 10.0.0.9"});
// Video is passed over, then 18 within the audio line, which leaves 8.
const std::string kVideoFirst = lines({"v=0", "c=IN IP4 10.0.0.5", "m=video 5000 RTP/AVP 96",
                                       "m=audio 16006 RTP/AVP 18 8", "a=rtpmap:18 G729/8000"});
const std::string kG729Only = lines({"v=0", "c=IN IP4 10.0.0.5", "m=audio 16008 RTP/AVP 18", "a=rtpmap:18 G729/8000"});
// Port 0 is how SDP turns a stream down, even with a usable codec listed.
const std::string kRefused = lines({"v=0", "c=IN IP4 10.0.0.5", "m=audio 0 RTP/AVP 0"});
const std::string kNoAddress = lines({"v=0", "m=audio 16010 RTP/AVP 0"});
const std::string kIpv6 = lines({"v=0", "c=IN IP6 ::1", "m=audio 16012 RTP/AVP 0"});
// Type 0 means PCMU by default, but here an rtpmap gives it to another codec, so the number alone
// must not decide.
const std::string kRemapped = lines({"v=0", "c=IN IP4 10.0.0.5", "m=audio 16014 RTP/AVP 0",
                                     "a=rtpmap:0 opus/48000/2"});
const std::string kBareLf = "v=0\nc=IN IP4 10.0.0.7\nm=audio 16016 RTP/AVP 0\n";

INSTANTIATE_TEST_SUITE_P(Voip, SdpAnswer, testing::Values(
    SdpCase{"pcmu", kPcmu.c_str(), true, "10.0.0.5", 16000, 0},
    SdpCase{"pcma_preferred", kPcmaFirst.c_str(), true, "10.0.0.5", 16002, 8},
    SdpCase{"media_level_address", kMediaLevelAddress.c_str(), true, "10.0.0.9", 16004, 0},
    SdpCase{"audio_after_video", kVideoFirst.c_str(), true, "10.0.0.5", 16006, 8},
    SdpCase{"bare_newlines", kBareLf.c_str(), true, "10.0.0.7", 16016, 0},
    SdpCase{"g729_only", kG729Only.c_str(), false, "", 0, 0},
    SdpCase{"port_zero", kRefused.c_str(), false, "", 0, 0},
    SdpCase{"no_address", kNoAddress.c_str(), false, "", 0, 0},
    SdpCase{"ipv6", kIpv6.c_str(), false, "", 0, 0},
    SdpCase{"static_type_remapped", kRemapped.c_str(), false, "", 0, 0},
    SdpCase{"garbage", "\x01\x02 not sdp at all", false, "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SdpOffer, OffersPcmuPcmaAndTelephoneEventOnOurAddress)
{
    const std::string offer = voip::detail::make_sdp_offer("127.0.0.1", 4002, 7);
    voip::detail::RemoteMedia remote;
    std::string why;
    ASSERT_TRUE(voip::detail::parse_sdp_answer(offer, remote, why)) << why;
    EXPECT_EQ(remote.ip, "127.0.0.1");
    EXPECT_EQ(remote.port, 4002);
    // Types 0 and 8 have fixed meanings, while 101 is dynamic and needs the rtpmap line checked
    // next.
    EXPECT_NE(offer.find("m=audio 4002 RTP/AVP 0 8 101\r\n"), std::string::npos) << offer;
    EXPECT_NE(offer.find("a=rtpmap:101 telephone-event/8000\r\n"), std::string::npos) << offer;
}

} // namespace
