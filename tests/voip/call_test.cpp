#include "audio_probe.h"
#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"

#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"
#include "voip/player.h"
#include "voip/recorder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

bool has_code(const voip::CallInfo& info, int code)
{
    return std::find(info.statusCodes.begin(), info.statusCodes.end(), code) != info.statusCodes.end();
}

void send_udp(const std::string& address, const std::string& bytes)
{
    const auto colon = address.rfind(':');
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ::close(fd);
}

// An endpoint and an unregistered account 1001/secret, in a fresh
// working directory; calls are followed by polling as the number check does.
class CallTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (SippPeer::executable().empty())
            GTEST_SKIP() << "sipp is not installed (Debian: sip-tester)";
        ep = std::make_unique<voip::Endpoint>();
        ep->libCreate();
        voip::EpConfig config;
        config.logConfig.level = 1;
        ep->libInit(config);
        ep->transportCreate(voip::PJSIP_TRANSPORT_UDP, voip::TransportConfig{});
        ep->libStart();
        voip::AccountConfig account_config;
        account_config.idUri = "sip:1001@127.0.0.1";
        account_config.sipConfig.authCreds.emplace_back("digest", "asterisk", "1001", 0, "secret");
        account.create(account_config);
    }

    std::unique_ptr<SippPeer> peer(const std::string& scenario, std::map<std::string, std::string> keys = {},
                                   std::map<std::string, std::string> globals = {}, bool echo = false)
    {
        SippOptions options;
        options.scenario = scenario;
        options.keys = std::move(keys);
        options.globals = std::move(globals);
        options.rtp_echo = echo;
        options.timeout = 20s;
        auto p = std::make_unique<SippPeer>(options);
        EXPECT_TRUE(p->start()) << p->error();
        return p;
    }

    // Polls every 50 ms until `done` or disconnection, at most `limit`; `each` runs on every pass.
    voip::CallInfo follow(voip::Call& call, std::chrono::milliseconds limit,
                          const std::function<bool(const voip::CallInfo&)>& done = nullptr,
                          const std::function<void(const voip::CallInfo&)>& each = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        voip::CallInfo info;
        while (std::chrono::steady_clock::now() < deadline) {
            ep->libHandleEvents(0);
            info = call.getInfo();
            if (info.state == voip::PJSIP_INV_STATE_DISCONNECTED || (done && done(info)))
                break;
            if (each)
                each(info);
            std::this_thread::sleep_for(50ms);
        }
        return info;
    }

    TempWorkDir dir;
    std::unique_ptr<voip::Endpoint> ep;
    voip::Account account;
};

TEST_F(CallTest, ChallengedInviteIsResentWithCredentialsAndCancelEndsTheRinging)
{
    auto far = peer("call_auth_ring_cancel.xml");
    voip::Call call(account);
    call.makeCall("sip:0312345678@" + far->address(), voip::CallOpParam(true));
    auto info = follow(call, 5s, [](const auto& i) { return i.lastStatusCode == 180; });
    ASSERT_EQ(info.lastStatusCode, 180) << far->report();
    EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_EARLY);

    voip::CallOpParam prm;
    prm.statusCode = 603;   // means nothing for an outgoing call: still CANCEL
    call.hangup(prm);
    info = call.getInfo();
    EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED);
    EXPECT_EQ(info.lastStatusCode, 487);
    EXPECT_TRUE(info.hungUpByUs);
    EXPECT_TRUE(has_code(info, 100));
    EXPECT_FALSE(has_code(info, 407)) << "the challenge is answered, not reported";
    EXPECT_NO_THROW(call.hangup(prm)) << "hanging up twice is harmless";

    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << "digest accepted, CANCEL seen\n" << far->report();
    const std::string wire = far->messages();
    EXPECT_NE(wire.find("Proxy-Authorization: Digest"), std::string::npos);
    EXPECT_NE(wire.find("INVITE sip:0312345678@" + far->address()), std::string::npos);
    EXPECT_NE(wire.find("From: <sip:1001@127.0.0.1>"), std::string::npos);
    EXPECT_EQ(wire.find("secret"), std::string::npos);
}

struct Rejection {
    int code;
    const char* reason;
};

class RejectedCall : public CallTest, public testing::WithParamInterface<Rejection> {};

TEST_P(RejectedCall, FinalCodeStaysReadableAfterDisconnection)
{
    std::string scenario = TempWorkDir::read_file(SippPeer::scenario_dir() / "call_reject.xml");
    scenario.replace(scenario.rfind("CODE REASON"), 11, std::to_string(GetParam().code) + " " + GetParam().reason);
    TempWorkDir::write_file("reject.xml", scenario);
    auto far = peer((dir.path() / "reject.xml").string());
    voip::Call call(account);
    call.makeCall("sip:0312345678@" + far->address(), voip::CallOpParam(true));
    auto info = follow(call, 5s);
    ASSERT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED) << far->report();
    EXPECT_EQ(info.lastStatusCode, GetParam().code);
    EXPECT_EQ(info.lastReason, GetParam().reason);
    EXPECT_FALSE(info.hungUpByUs);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(call.getInfo().lastStatusCode, GetParam().code);
    EXPECT_THROW(call.getAudioMedia(0), voip::Error);
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();
}

INSTANTIATE_TEST_SUITE_P(Voip, RejectedCall, testing::Values(Rejection{486, "Busy Here"}, Rejection{404, "Not Found"}),
                         [](const auto& info) { return std::to_string(info.param.code); });

TEST_F(CallTest, EarlyMediaIsRecordedWithItsLengthThroughAnswerAndGarbage)
{
    audio_probe::make_tone("tone.ul", "ul", 2.0, 1000);
    auto far = peer("call_early_media.xml", {}, {{"early_ms", "2600"}});
    voip::Call call(account);
    call.makeCall("sip:0312345678@" + far->address(), voip::CallOpParam(true));
    std::optional<voip::AudioMediaRecorder> recorder;
    bool garbage_sent = false;
    auto info = follow(call, 10s, nullptr, [&](const voip::CallInfo& i) {
        if (!recorder && (has_code(i, 183) || has_code(i, 200))) {
            recorder.emplace();
            recorder->createRecorder("early.wav");
            call.getAudioMedia(-1).startTransmit(*recorder);
        }
        if (recorder && !garbage_sent) {
            // Stray datagrams on both our ports change nothing.
            for (const auto& to : {ep->sipAddress(), i.localMediaAddress}) {
                send_udp(to, "garbage\r\n\r\n");
                send_udp(to, std::string(200, '\xff'));
                send_udp(to, std::string("\x80\x12\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01", 12) + std::string(160, 'x'));
            }
            garbage_sent = true;
        }
    });
    ASSERT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED) << far->report();
    ASSERT_TRUE(recorder.has_value()) << far->report();
    recorder.reset();
    EXPECT_TRUE(has_code(info, 183));
    EXPECT_TRUE(has_code(info, 200));
    EXPECT_EQ(info.lastStatusCode, 200) << "a BYE after the answer keeps the answer: " << info.lastReason;
    EXPECT_FALSE(info.hungUpByUs);
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();

    auto wav = audio_probe::read_wav("early.wav");
    EXPECT_EQ(wav.rate, 16000u);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_NEAR(audio_probe::tone_seconds(wav, 1000), 2.0, 0.1);
}

TEST_F(CallTest, PlayedAnnouncementComesBackFromAnEchoingFarEnd)
{
    audio_probe::make_tone("announce.wav", "wav", 1.5, 440);
    auto far = peer("call_echo.xml", {}, {}, true);
    voip::Call call(account);
    call.makeCall("sip:0312345678@" + far->address(), voip::CallOpParam(true));
    voip::AudioMediaRecorder recorder;
    voip::AudioMediaPlayer player;
    bool started = false;
    auto info = follow(call, 8s, [&](const voip::CallInfo&) { return started && player.finished(); },
                       [&](const voip::CallInfo& i) {
        if (!started && i.state == voip::PJSIP_INV_STATE_CONFIRMED) {
            recorder.createRecorder("echo.wav");
            call.getAudioMedia(0).startTransmit(recorder);
            player.createPlayer("announce.wav");
            player.startTransmit(call.getAudioMedia(0));
            started = true;
        }
    });
    ASSERT_TRUE(started && player.finished()) << far->report();
    EXPECT_EQ(info.codec, "PCMU");
    std::this_thread::sleep_for(300ms);     // the last echoes
    call.hangup(voip::CallOpParam(true));
    EXPECT_EQ(call.getInfo().lastStatusCode, 200);
    EXPECT_TRUE(call.getInfo().hungUpByUs);
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << "BYE seen\n" << far->report();
    recorder.createRecorder("second.wav");  // closes echo.wav

    EXPECT_NEAR(audio_probe::tone_seconds(audio_probe::read_wav("echo.wav"), 440), 1.5, 0.075);
}

TEST_F(CallTest, PcmaOnlyFarEndIsRecordedWithoutOurOwnAnnouncement)
{
    audio_probe::make_tone("tone.al", "al", 1.5, 1000);
    audio_probe::make_tone("announce.wav", "wav", 3.0, 440);
    auto far = peer("call_pcma_only.xml", {}, {{"talk_ms", "2000"}});
    voip::Call call(account);
    call.makeCall("sip:0312345678@" + far->address(), voip::CallOpParam(true));
    voip::AudioMediaRecorder recorder;
    voip::AudioMediaPlayer player;
    bool started = false;
    auto info = follow(call, 8s, nullptr, [&](const voip::CallInfo& i) {
        if (!started && i.state == voip::PJSIP_INV_STATE_CONFIRMED) {
            recorder.createRecorder("pcma.wav");
            call.getAudioMedia(0).startTransmit(recorder);
            player.createPlayer("announce.wav");
            player.startTransmit(call.getAudioMedia(0));
            started = true;
        }
    });
    ASSERT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED) << far->report();
    EXPECT_EQ(call.getInfo().lastStatusCode, 200);
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();
    recorder.createRecorder("closed.wav");

    auto wav = audio_probe::read_wav("pcma.wav");
    EXPECT_NEAR(audio_probe::tone_seconds(wav, 1000), 1.5, 0.075);
    EXPECT_EQ(audio_probe::tone_seconds(wav, 440), 0.0) << "what we send is not recorded";
    EXPECT_NE(far->messages().find("m=audio"), std::string::npos);
}

TEST_F(CallTest, AnswerWithoutUsableAudioIsEndedOrKeptWithoutMedia)
{
    {
        SCOPED_TRACE("G.729 only");
        auto far = peer("call_answer_g729.xml");
        voip::Call call(account);
        call.makeCall("sip:0312345678@" + far->address(), voip::CallOpParam(true));
        auto info = follow(call, 5s);
        EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED);
        EXPECT_EQ(info.lastStatusCode, 488);
        EXPECT_NE(info.lastReason.find("PCMU"), std::string::npos) << info.lastReason;
        EXPECT_TRUE(info.hungUpByUs);
        EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << "BYE sent\n" << far->report();
    }
    {
        SCOPED_TRACE("no SDP");
        auto far = peer("call_answer_no_sdp.xml");
        voip::Call call(account);
        call.makeCall("sip:0312345678@" + far->address(), voip::CallOpParam(true));
        auto info = follow(call, 5s, [](const auto& i) { return i.state == voip::PJSIP_INV_STATE_CONFIRMED; });
        EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_CONFIRMED);
        EXPECT_FALSE(info.mediaActive);
        voip::AudioMediaRecorder recorder;
        recorder.createRecorder("none.wav");
        EXPECT_NO_THROW(call.getAudioMedia(0).startTransmit(recorder));
        call.hangup(voip::CallOpParam(true));
        EXPECT_EQ(call.getInfo().state, voip::PJSIP_INV_STATE_DISCONNECTED);
        EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();
    }
}

} // namespace

namespace {

TEST_F(CallTest, DestroyingTheEndpointEndsCallsThatWorkersStillPoll)
{
    SippOptions options;
    options.scenario = "call_auth_ring_cancel.xml";
    options.calls = 3;
    options.timeout = 20s;
    SippPeer far(options);
    ASSERT_TRUE(far.start()) << far.error();

    std::atomic<int> ringing{0};
    std::vector<voip::CallInfo> seen(3);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < seen.size(); ++i)
        workers.emplace_back([&, i] {
            voip::Call call(account);
            call.makeCall("sip:03" + std::to_string(i) + "@" + far.address(), voip::CallOpParam(true));
            bool counted = false;
            for (int pass = 0; pass < 200; ++pass) {
                try {
                    ep->libHandleEvents(0);
                } catch (const voip::Error&) {
                    // The endpoint is gone; the call's state stays readable.
                }
                seen[i] = call.getInfo();
                if (seen[i].state == voip::PJSIP_INV_STATE_DISCONNECTED)
                    break;
                if (!counted && seen[i].lastStatusCode == 180) {
                    counted = true;
                    ++ringing;
                }
                std::this_thread::sleep_for(50ms);
            }
            call.hangup(voip::CallOpParam(true));   // no-op now
            EXPECT_THROW(call.getAudioMedia(0), voip::Error);
        });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ringing < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ep->libDestroy();
    for (auto& w : workers)
        w.join();
    for (const auto& info : seen) {
        EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED);
        EXPECT_EQ(info.lastStatusCode, 487);
        EXPECT_TRUE(info.hungUpByUs);
    }
    EXPECT_EQ(far.wait(5s), SippPeer::kAllCallsSucceeded) << "every call was cancelled\n" << far.report();
    voip::Call late(account);
    EXPECT_THROW(late.makeCall("sip:1@" + far.address(), voip::CallOpParam(true)), voip::Error);
}

} // namespace
