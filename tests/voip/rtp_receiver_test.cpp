/*
 * Feeds hand-built RTP packets to RtpReceiver and checks both the verdict on a datagram and the
 * samples handed to the callback. rtp() turns a Packet into wire bytes, and Heard owns a receiver
 * and gathers its output in one vector. Where samples are counted, flush() comes first, so that
 * packets still held for reordering are included. Sample positions in that vector serve as the
 * time axis, at 8000 per second.
 */
#include "voip/rtp_receiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using voip::detail::RtpReceiver;
using Intake = RtpReceiver::Intake;

// Mu-law sends its bits inverted, so 0xff decodes to a sample of zero.
constexpr uint8_t kUlawSilence = 0xff;
constexpr uint8_t kUlawLoud = 0x80;     // near full scale

// The tables fill this by position: {3, 320, 7, 13, 1} is sequence 3, timestamp 320, source 7,
// payload type 13 and one sample. The default of 160 samples is 20 ms.
struct Packet {
    uint16_t seq;
    uint32_t ts;
    uint32_t ssrc = 7;
    int pt = 0;
    size_t samples = 160;
    uint8_t level = kUlawSilence;
};

std::vector<uint8_t> rtp(const Packet& p)
{
    // 0x80 is RTP version 2 with no padding, extension or CSRCs; sequence, timestamp and source
    // follow with the high byte first.
    std::vector<uint8_t> out{0x80, static_cast<uint8_t>(p.pt), static_cast<uint8_t>(p.seq >> 8),
                             static_cast<uint8_t>(p.seq)};
    for (uint32_t word : {p.ts, p.ssrc})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(word >> shift));
    out.insert(out.end(), p.samples, p.level);
    return out;
}

struct Heard {
    std::vector<int16_t> samples;
    // The callback holds this object's address, so a Heard must stay where it was built. It is
    // declared after samples, so the vector exists before the receiver and outlives it.
    RtpReceiver rx{[this](const int16_t* s, size_t n) { samples.insert(samples.end(), s, s + n); }};

    Intake feed(const std::vector<uint8_t>& bytes) { return rx.datagram(bytes.data(), bytes.size()); }
    // Energy of the audio in [from, to), in samples of the 8 kHz timeline.
    double loudness(size_t from, size_t to) const
    {
        // The mean absolute sample value. Positions past the end add nothing but still count in
        // the divisor, and `to` must be greater than `from`.
        double sum = 0;
        for (size_t i = from; i < to && i < samples.size(); ++i)
            sum += std::abs(samples[i]);
        return sum / static_cast<double>(to - from);
    }
};

struct StreamCase {
    const char* name;
    std::vector<Packet> packets;
    size_t heard;       // 8 kHz samples handed on after the flush
};

class RtpStream : public testing::TestWithParam<StreamCase> {};

// The recording keeps the far end's time: order restored, repeats and
// late packets dropped, loss filled with silence up to a second.
TEST_P(RtpStream, KeepsTheFarEndsTime)
{
    Heard h;
    for (const auto& p : GetParam().packets)
        h.feed(rtp(p));
    h.rx.flush();
    EXPECT_EQ(h.samples.size(), GetParam().heard);
}

// LostPacketBecomesSilence sends six packets, 960 samples, and the missing sequence 3 adds 160 of
// silence: 1120. In GapBeyondASecondIsNotFilled the clock jumps by 100 seconds, so only the two
// packets' 320 remain. OversizedPayloadCut keeps the first 1500 whole and cuts 1800 to 1600,
// giving 3100. In OtherPayloadTypesIgnored a type 101 packet uses sequence 2 first and must not
// make the real audio packet look like a repeat.
INSTANTIATE_TEST_SUITE_P(Voip, RtpStream, testing::Values(
    StreamCase{"InOrder", {{1, 0}, {2, 160}, {3, 320}}, 480},
    StreamCase{"Reordered", {{1, 0}, {3, 320}, {2, 160}, {4, 480}}, 640},
    StreamCase{"Repeated", {{1, 0}, {2, 160}, {2, 160}, {3, 320}}, 480},
    StreamCase{"LateAfterItsPlace", {{1, 0}, {2, 160}, {3, 320}, {4, 480}, {5, 640}, {6, 800}, {2, 160}}, 960},
    StreamCase{"LostPacketBecomesSilence", {{1, 0}, {2, 160}, {4, 480}, {5, 640}, {6, 800}, {7, 960}}, 1120},
    StreamCase{"GapBeyondASecondIsNotFilled", {{1, 0}, {2, 160 + 800000}}, 320},
    StreamCase{"SequenceWraps", {{65534, 0}, {65535, 160}, {0, 320}, {1, 480}}, 640},
    StreamCase{"NewSourceStartsAfresh", {{1, 0}, {2, 160}, {900, 123456, 8}, {901, 123616, 8}}, 640},
    StreamCase{"OtherPayloadTypesIgnored", {{1, 0}, {2, 160, 7, 101, 4}, {2, 160}, {3, 320, 7, 13, 1}}, 320},
    StreamCase{"OversizedPayloadCut", {{1, 0, 7, 0, 1500}, {2, 1500, 7, 0, 1800}}, 3100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtpReceiver, ReorderedAudioComesOutInSequenceOrder)
{
    Heard h;
    h.feed(rtp({10, 0}));
    h.feed(rtp({12, 320}));
    h.feed(rtp({11, 160, 7, 0, 160, kUlawLoud}));
    h.feed(rtp({13, 480}));
    h.rx.flush();
    ASSERT_EQ(h.samples.size(), 640u);
    // The loud packet is the second of four, to the sample.
    EXPECT_GT(h.loudness(160, 320), 1000.0);
    EXPECT_LT(h.loudness(0, 160), 50.0);
    EXPECT_LT(h.loudness(320, 640), 50.0);
}

TEST(RtpReceiver, FirstG711PacketTellsTheCodecUnlessTheSdpDid)
{
    Heard h;
    // A packet that isn't G.711 must not settle the codec, so the type 8 packet after it is still
    // the one learnt from.
    EXPECT_EQ(h.feed(rtp({1, 0, 7, 101, 4})), Intake::dropped);
    EXPECT_EQ(h.feed(rtp({1, 0, 7, 8})), Intake::codec_learnt);
    EXPECT_EQ(h.rx.payload_type(), 8);
    EXPECT_EQ(h.feed(rtp({2, 160, 7, 8})), Intake::audio);
    EXPECT_EQ(h.feed(rtp({3, 320, 7, 0})), Intake::dropped);

    Heard told;
    told.rx.set_payload_type(0);
    EXPECT_EQ(told.feed(rtp({1, 0, 7, 8})), Intake::dropped);
    // With the type set beforehand, the first matching packet is plain audio and no codec_learnt
    // is reported.
    EXPECT_EQ(told.feed(rtp({1, 0, 7, 0})), Intake::audio);
}

// Headers that lie about their own length are dropped, not read past.
TEST(RtpReceiver, MalformedPacketsAreDropped)
{
    const auto good = rtp({1, 0});
    auto with = [&](auto change) {
        auto p = good;
        change(p);
        return p;
    };
    // The good packet is 172 bytes, 12 of header and 160 of payload, and each later case damages
    // its own copy. 0x8f announces 15 CSRCs, which need 72 bytes where 20 exist. 0x90 announces an
    // extension, whose length stands in bytes 14 and 15. 0xa0 announces padding counted by the
    // last byte: 255 exceeds a 100-byte packet, and 160 leaves no audio.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"short", {0x80, 0, 0, 1}},
        {"version 1", with([](auto& p) { p[0] = 0x40; })},
        {"CSRCs beyond the end", with([](auto& p) { p.resize(20); p[0] = 0x8f; })},
        {"extension beyond the end", with([](auto& p) { p[0] = 0x90; p[14] = 0xff; p[15] = 0xff; })},
        {"extension header cut", with([](auto& p) { p.resize(14); p[0] = 0x90; })},
        {"padding longer than the packet", with([](auto& p) { p.resize(100); p[0] = 0xa0; p.back() = 0xff; })},
        {"padding eats the payload", with([](auto& p) { p[0] = 0xa0; p.back() = 160; })},
        {"no payload", with([](auto& p) { p.resize(12); })},
    };
    for (const auto& [name, bytes] : cases) {
        Heard h;
        EXPECT_EQ(h.feed(bytes), Intake::dropped) << name;
        h.rx.flush();
        EXPECT_TRUE(h.samples.empty()) << name;
    }
}

} // namespace
