// Far ends that do what a careful peer would not: messages near the 64 KB
// a UDP datagram can carry, a Content-Length that says more than came,
// answers from two forks, RTP from a stranger. Each is played by a script
// peer on 127.0.0.1, so the bytes on the wire are exactly the test's.
#ifndef _WIN32

#include "support/rtp_socket.h"
#include "support/script_peer.h"
#include "support/temp_work_dir.h"
#include "support/test_endpoint.h"

#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"

#include <gtest/gtest.h>

#include <functional>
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

} // namespace

#endif
