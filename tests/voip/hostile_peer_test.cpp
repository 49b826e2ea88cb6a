// Far ends that do what a careful peer would not: messages near the 64 KB
// a UDP datagram can carry, a Content-Length that says more than came,
// answers from two forks, RTP from a stranger. Each is played by a script
// peer on 127.0.0.1, so the bytes on the wire are exactly the test's.
#ifndef _WIN32

#include "support/audio_fixture.h"
#include "support/rtp_socket.h"
#include "support/script_peer.h"
#include "support/temp_work_dir.h"
#include "support/test_endpoint.h"

#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"
#include "voip/player.h"
#include "voip/recorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::string sdp(int port, const std::string& before_audio = {})
{
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + before_audio +
           "m=audio " + std::to_string(port) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
}

class HostilePeerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ep = start_test_endpoint();
        voip::AccountConfig config;
        config.idUri = "sip:1001@127.0.0.1";
        account.create(config);
    }

    // Waits until `done` holds for the call's snapshot, at most `limit`.
    voip::CallInfo until(voip::Call& call, const std::function<bool(const voip::CallInfo&)>& done,
                         std::chrono::milliseconds limit = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        voip::CallInfo info = call.getInfo();
        while (!done(info) && std::chrono::steady_clock::now() < deadline) {
            call.waitForChange(info.version, std::min(deadline, std::chrono::steady_clock::now() + 100ms));
            info = call.getInfo();
        }
        return info;
    }

    // Places a call to the peer and returns the INVITE it got.
    ScriptPeer::Message invite(voip::Call& call)
    {
        call.makeCall(peer.uri("0312345678"), voip::CallOpParam(true));
        auto request = peer.wait_for("INVITE", 5s);
        EXPECT_TRUE(request);
        return request.value_or(ScriptPeer::Message{});
    }

    TempWorkDir dir;
    std::unique_ptr<voip::Endpoint> ep;
    voip::Account account;
    ScriptPeer peer;
};

// A gateway's 480 whose Reason header is near 64 KB long: read whole, so
// its Q.850 cause is known.
TEST_F(HostilePeerTest, FinalResponseNear64KilobytesIsReadWhole)
{
    voip::Call call(account);
    const auto request = invite(call);
    const std::string text(62000, 'x');
    const std::string response = peer.response(request, 480, "Temporarily Unavailable", "far",
                                                      "Reason: Q.850;cause=1;text=\"" + text + "\"\r\n");
    ASSERT_GT(response.size(), 62000u);
    ASSERT_TRUE(peer.reply(request, response));
    const auto info = until(call, [](const auto& i) { return i.state == voip::PJSIP_INV_STATE_DISCONNECTED; });
    EXPECT_EQ(info.lastStatusCode, 480);
    EXPECT_EQ(info.q850Cause, 1);
    EXPECT_EQ(info.q850Text.size(), text.size());
    EXPECT_TRUE(peer.wait_for("ACK", 2s)) << "the final response was taken in and acknowledged";
}

// An answer whose SDP has its audio line after 10,000 others (40 KB): the
// audio is found.
TEST_F(HostilePeerTest, AnswerWithTheAudioLineFarDownIsTaken)
{
    voip::Call call(account);
    const auto request = invite(call);
    RtpSocket media;
    std::string others;
    for (int i = 0; i < 10000; ++i)
        others += "m=\r\n";
    const std::string body = sdp(media.port(), others);
    ASSERT_GT(body.size(), 40000u);
    ASSERT_TRUE(peer.reply(request, peer.response(request, 200, "OK", "far", {}, body)));
    const auto info = until(call, [](const auto& i) { return i.state == voip::PJSIP_INV_STATE_CONFIRMED; });
    EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_CONFIRMED);
    EXPECT_TRUE(info.mediaActive);
    EXPECT_EQ(info.codec, "PCMU");
    call.hangup(voip::CallOpParam(true));
    EXPECT_TRUE(peer.wait_for("BYE", 2s)) << "ours: the answer was good";
}

// A response with less body than its Content-Length says is refused, not
// used cut: the call stays unanswered until the same answer comes whole.
TEST_F(HostilePeerTest, ResponseShorterThanItsContentLengthIsRefused)
{
    voip::Call call(account);
    const auto request = invite(call);
    RtpSocket media;
    const std::string body = sdp(media.port());
    ASSERT_TRUE(peer.reply(request, peer.response(request, 200, "OK", "far", {}, body, body.size() + 100)));
    auto info = until(call, [](const auto& i) { return i.state == voip::PJSIP_INV_STATE_CONFIRMED; }, 1s);
    EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_CALLING);
    EXPECT_TRUE(info.statusCodes.empty());
    EXPECT_FALSE(peer.wait_for("ACK", 200ms));

    ASSERT_TRUE(peer.reply(request, peer.response(request, 200, "OK", "far", {}, body)));
    info = until(call, [](const auto& i) { return i.state == voip::PJSIP_INV_STATE_CONFIRMED; });
    EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_CONFIRMED);
    EXPECT_EQ(info.statusCodes, std::vector<int>{200});
}

// A registrar's 200 that lists 1,000 Contacts (45 KB), ours among them.
TEST_F(HostilePeerTest, RegistrationAnswerListingAThousandContactsRegisters)
{
    voip::Account line;
    voip::AccountConfig config;
    config.idUri = "sip:1002@127.0.0.1";
    config.regConfig.registrarUri = "sip:" + peer.address();
    line.create(config);
    const auto request = peer.wait_for("REGISTER", 5s);
    ASSERT_TRUE(request);
    std::string contacts;
    for (int i = 0; i < 999; ++i)
        contacts += "Contact: <sip:other" + std::to_string(i) + "@10.0.0.1:5060>;expires=300\r\n";
    const std::string ours = request->header("Contact");
    contacts += "Contact: " + ours.substr(0, ours.find(";expires")) + ";expires=300\r\n";
    const std::string response = peer.response(*request, 200, "OK", "reg", contacts);
    ASSERT_GT(response.size(), 45000u);
    ASSERT_TRUE(peer.reply(*request, response));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    voip::AccountInfo info = line.getInfo();
    while (!info.regIsActive && std::chrono::steady_clock::now() < deadline) {
        line.waitForChange(info.version, deadline);
        info = line.getInfo();
    }
    EXPECT_TRUE(info.regIsActive) << info.regStatus << " " << info.regStatusText;
    EXPECT_EQ(info.regStatus, 200);
}

// Two forks answer: 200 with To-tag C, then 200 with tag D. C is the call;
// D gets its ACK and at once a BYE, and C is not acknowledged again.
TEST_F(HostilePeerTest, SecondForkThatAnswersIsAcknowledgedAndSentBye)
{
    voip::Call call(account);
    const auto request = invite(call);
    RtpSocket media_c, media_d;
    ASSERT_TRUE(peer.reply(request, peer.response(request, 200, "OK", "forkC", {}, sdp(media_c.port()))));
    const auto ack_c = peer.wait_for("ACK", 5s);
    ASSERT_TRUE(ack_c);
    EXPECT_NE(ack_c->header("To").find("tag=forkC"), std::string::npos) << ack_c->text;
    ASSERT_TRUE(peer.reply(request, peer.response(request, 200, "OK", "forkD", {}, sdp(media_d.port()))));
    const auto ack_d = peer.wait_for("ACK", 5s);
    ASSERT_TRUE(ack_d) << "the second fork is acknowledged";
    EXPECT_NE(ack_d->header("To").find("tag=forkD"), std::string::npos) << ack_d->text;
    const auto bye = peer.wait_for("BYE", 5s);
    ASSERT_TRUE(bye) << "and ended at once";
    EXPECT_NE(bye->header("To").find("tag=forkD"), std::string::npos) << bye->text;
    peer.reply(*bye, peer.response(*bye, 200, "OK", ""));
    // A retransmission of D's answer is acknowledged again, never BYEd twice.
    ASSERT_TRUE(peer.reply(request, peer.response(request, 200, "OK", "forkD", {}, sdp(media_d.port()))));
    const auto ack_again = peer.wait_for("ACK", 5s);
    ASSERT_TRUE(ack_again);
    EXPECT_NE(ack_again->header("To").find("tag=forkD"), std::string::npos) << ack_again->text;
    EXPECT_FALSE(peer.wait_for("BYE", 300ms));

    const auto info = call.getInfo();
    EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_CONFIRMED) << "the first answer stays the call";
    EXPECT_EQ(info.statusCodes, std::vector<int>{200});
    call.hangup(voip::CallOpParam(true));
    const auto ours = peer.wait_for("BYE", 5s);
    ASSERT_TRUE(ours);
    EXPECT_NE(ours->header("To").find("tag=forkC"), std::string::npos) << ours->text;
}

// What becomes of our CANCEL is seen: a 487 settles it; a 481 to it means
// the far end knows no such call, and the path is reported failed.
TEST_F(HostilePeerTest, CancelIsSettledByTheFinalResponseAndFailedByA481)
{
    for (const bool knows_the_call : {true, false}) {
        SCOPED_TRACE(knows_the_call ? "487" : "481");
        voip::Call call(account);
        const auto request = invite(call);
        ASSERT_TRUE(peer.reply(request, peer.response(request, 180, "Ringing", "far")));
        until(call, [](const auto& i) { return i.state == voip::PJSIP_INV_STATE_EARLY; });
        call.hangup(voip::CallOpParam(true));
        auto info = call.getInfo();
        EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED);
        EXPECT_TRUE(info.cancelPending) << "until the far end's answer";
        const auto cancel = peer.wait_for("CANCEL", 5s);
        ASSERT_TRUE(cancel);
        if (knows_the_call) {
            peer.reply(*cancel, peer.response(*cancel, 200, "OK", "far"));
            peer.reply(request, peer.response(request, 487, "Request Terminated", "far"));
        } else {
            peer.reply(*cancel, peer.response(*cancel, 481, "Call/Transaction Does Not Exist", "far"));
        }
        info = until(call, [](const auto& i) { return !i.cancelPending; });
        EXPECT_FALSE(info.cancelPending);
        if (knows_the_call)
            EXPECT_EQ(info.cancelFailure, "");
        else
            EXPECT_NE(info.cancelFailure.find("481"), std::string::npos) << info.cancelFailure;
        EXPECT_EQ(info.lastStatusCode, 487);
    }
}

// RTP from a host the SDP never named, in the middle of a call, with the
// far end's own SSRC and sequence numbers: none of it is recorded, and
// none of our announcement goes to it.
TEST_F(HostilePeerTest, RtpFromAStrangerIsDroppedAndGetsNothingBack)
{
    const int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.77", &at.sin_addr);
    ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0) << "loopback holds 127.0.0.0/8";
    socklen_t at_len = sizeof(at);
    ::getsockname(stranger, reinterpret_cast<sockaddr*>(&at), &at_len);
    timeval quick{0, 1000};
    ::setsockopt(stranger, SOL_SOCKET, SO_RCVTIMEO, &quick, sizeof(quick));

    voip::Call call(account);
    const auto request = invite(call);
    RtpSocket far;
    ASSERT_TRUE(peer.reply(request, peer.response(request, 200, "OK", "far", {}, sdp(far.port()))));
    ASSERT_TRUE(peer.wait_for("ACK", 5s));
    auto info = until(call, [](const auto& i) { return i.state == voip::PJSIP_INV_STATE_CONFIRMED; });
    ASSERT_EQ(info.state, voip::PJSIP_INV_STATE_CONFIRMED);
    const int ours = std::stoi(info.localMediaAddress.substr(info.localMediaAddress.rfind(':') + 1));

    voip::AudioMediaRecorder recorder;
    recorder.createRecorder("far.wav");
    call.getAudioMedia(0).startTransmit(recorder);
    audio::write_wav("announce.wav", audio::tone(440.0, 4.0, 0.5, 16000));
    voip::AudioMediaPlayer player;
    player.createPlayer("announce.wav");
    player.startTransmit(call.getAudioMedia(0));

    const std::string far_tone = audio::encode(audio::tone(1000.0, 3.0, 0.5, 8000), audio::Law::Ulaw);
    const std::string bleed = audio::encode(audio::tone(2000.0, 1.0, 0.5, 8000), audio::Law::Ulaw);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(ours));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    int stranger_heard = 0;
    char buffer[2048];
    for (int n = 0; n < 150; ++n) {
        far.send(ours, 0, static_cast<uint16_t>(1000 + n), 160u * static_cast<uint32_t>(n), far_tone.substr(160u * n, 160));
        if (n >= 50 && n < 100) {
            // The far end's SSRC (RtpSocket's), the next sequence number.
            std::string packet = {'\x80', '\x00', char((1000 + n + 1) >> 8), char((1000 + n + 1) & 0xff)};
            const uint32_t ts = 160u * static_cast<uint32_t>(n + 1);
            for (int shift : {24, 16, 8, 0})
                packet += char((ts >> shift) & 0xff);
            packet += std::string("\x42\x52\x4e\x56", 4);
            packet += bleed.substr(160u * static_cast<size_t>(n - 50), 160);
            ::sendto(stranger, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        }
        while (::recv(stranger, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
            ++stranger_heard;
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(200ms);
    while (::recv(stranger, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
        ++stranger_heard;
    const auto back = far.receive(100ms, 1s);
    call.getAudioMedia(0).stopTransmit(recorder);
    recorder.closeRecording();
    call.hangup(voip::CallOpParam(true));
    ::close(stranger);

    EXPECT_EQ(stranger_heard, 0) << "none of our packets went to the stranger";
    EXPECT_GE(back.size(), 100u) << "our announcement went to the far end";
    const auto wav = audio::read_wav("far.wav");
    EXPECT_EQ(audio::tone_seconds(wav.samples, wav.rate, 2000.0), 0.0) << "no foreign audio in the recording";
    EXPECT_GE(audio::tone_seconds(wav.samples, wav.rate, 1000.0), 2.8);
}

// Calls' RTP ports are not the next even port each time: they are drawn
// from the whole range.
TEST_F(HostilePeerTest, RtpPortsAreDrawnAtRandom)
{
    std::vector<std::unique_ptr<voip::Call>> calls;
    std::vector<int> ports;
    for (int i = 0; i < 6; ++i) {
        calls.push_back(std::make_unique<voip::Call>(account));
        calls.back()->makeCall(peer.uri("031234567" + std::to_string(i)), voip::CallOpParam(true));
        const std::string local = calls.back()->getInfo().localMediaAddress;
        ports.push_back(std::stoi(local.substr(local.rfind(':') + 1)));
    }
    int in_steps = 0;
    for (size_t i = 1; i < ports.size(); ++i)
        in_steps += ports[i] == ports[i - 1] + 2;
    EXPECT_LT(in_steps, 2) << "ports " << testing::PrintToString(ports);
    EXPECT_EQ(std::set<int>(ports.begin(), ports.end()).size(), ports.size());
    for (int port : ports)
        EXPECT_TRUE(port >= 4000 && port % 2 == 0) << port;
    for (auto& call : calls)
        call->hangup(voip::CallOpParam(true));
}

} // namespace

#endif
