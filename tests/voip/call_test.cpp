/*
 * Places outgoing calls to SIPp far ends on loopback and checks them from three sides: the call's
 * own CallInfo, the SIP messages the far end logged, and the tones found in the recordings. The
 * CallTest fixture sets up the endpoint and account; a typical test then starts a far end, makes a
 * call, polls it with follow and lets the far end confirm its side of the dialogue through wait.
 * Tones of known pitch and length stand for speech, so that direction, loss and duration can be
 * measured. The last tests leave polling aside and wait on the call's version number, also from
 * several threads.
 */
#include "support/audio_fixture.h"
#include "support/sip_trace.h"
#include "support/sipp_peer.h"
#include "support/test_endpoint.h"
#include "support/temp_work_dir.h"

#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"
#include "voip/player.h"
#include "voip/recorder.h"
#include "voip/socket_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Searches the whole history, so a provisional code still counts after later codes have replaced
// it in lastStatusCode.
bool has_code(const voip::CallInfo& info, int code)
{
    return std::find(info.statusCodes.begin(), info.statusCodes.end(), code) != info.statusCodes.end();
}

// From a socket of its own each time, or from `from` (one source, as a far
// end's RTP comes from).
void send_udp(const std::string& address, const std::string& bytes, int from = -1)
{
    const auto colon = address.rfind(':');
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
    int fd = from >= 0 ? from : voip::detail::open_udp_socket();
    ::sendto(fd, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    // A socket passed in stays open, as the caller goes on sending from it and closes it itself.
    if (from < 0)
        voip::detail::close_socket(fd);
}

double tone_in(const std::string& file, double hz)
{
    const auto wav = audio::read_wav(file);
    // These are EXPECT and not ASSERT, because ASSERT can only be used in a function that returns
    // void.
    EXPECT_EQ(wav.rate, 8000) << "the line's own rate";
    EXPECT_EQ(wav.channels, 1);
    return audio::tone_seconds(wav.samples, wav.rate, hz);
}

// An endpoint and an unregistered account 1001/secret in a fresh working
// directory; calls are followed by polling every 50 ms, as the number check does.
class CallTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves ep empty and the account not created; GoogleTest then does not run
        // the test body, so tests may use both without checking.
        if (SippPeer::executable().empty())
            GTEST_SKIP() << "sipp is not installed (Debian: sip-tester)";
        ep = start_test_endpoint();
        voip::AccountConfig account_config;
        account_config.idUri = "sip:1001@127.0.0.1";
        account_config.sipConfig.authCreds.emplace_back("digest", "asterisk", "1001", 0, "secret");
        account.create(account_config);
    }

    std::unique_ptr<SippPeer> far_end(SippOptions options)
    {
        auto peer = std::make_unique<SippPeer>(options);
        // A far end that fails to start marks the test as failed but is still returned, so the
        // test goes on and its later checks print the report.
        EXPECT_TRUE(peer->start()) << peer->report();
        return peer;
    }

    std::unique_ptr<SippPeer> far_end(const std::string& scenario)
    {
        SippOptions options;
        options.scenario = scenario;
        return far_end(options);
    }

    // Polls until `done` or disconnection, at most `limit`; `each` runs on every other pass.
    voip::CallInfo follow(voip::Call& call, std::chrono::milliseconds limit,
                          const std::function<bool(const voip::CallInfo&)>& done = nullptr,
                          const std::function<void(const voip::CallInfo&)>& each = nullptr)
    {
        // Running out of time is not an error here: the last snapshot is returned as it is, so
        // callers have to check the state they were waiting for.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        voip::CallInfo info;
        while (std::chrono::steady_clock::now() < deadline) {
            ep->libHandleEvents(0);
            info = call.getInfo();
            // The end is tested before `each` runs, so `each` does not see the snapshot that stops
            // the loop. A disconnected call stops it even when `done` never came true.
            if (info.state == voip::PJSIP_INV_STATE_DISCONNECTED || (done && done(info)))
                break;
            if (each)
                each(info);
            std::this_thread::sleep_for(50ms);
        }
        return info;
    }

    // Members are destroyed in reverse order: the account before the endpoint, and the working
    // directory last, after everything that may have files in it.
    TempWorkDir dir;
    std::unique_ptr<voip::Endpoint> ep;
    voip::Account account;
};

TEST_F(CallTest, InviteChallengedWith407IsSentAgainWithTheDigest)
{
    SippOptions options;
    options.scenario = "invite_auth.xml";
    options.keys = {{"user", "1001"}};
    options.substitutions = {{"code", "486"}, {"reason", "Busy Here"}};
    auto far = far_end(options);
    voip::Call call(account);
    call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
    auto info = follow(call, 5s);
    ASSERT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED) << far->report();
    EXPECT_EQ(info.lastStatusCode, 486);
    EXPECT_TRUE(has_code(info, 180));
    EXPECT_FALSE(has_code(info, 407)) << "the challenge is answered, not reported";
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();

    auto invites = received_requests(far->messages(), "INVITE");
    // ASSERT, since the lines below index invites[1]. The first INVITE drew the challenge; the
    // second is the one that has to carry the digest.
    ASSERT_EQ(invites.size(), 2u) << far->report();
    EXPECT_TRUE(digest_valid(invites[1], "secret"));
    EXPECT_EQ(invites[1].start_line(), "INVITE " + far->uri("0312345678") + " SIP/2.0");
    EXPECT_NE(invites[1].header("From").find("<sip:1001@127.0.0.1>"), std::string::npos);
    EXPECT_EQ(invites[1].header("Content-Type"), "application/sdp");
    const std::string offer = invites[1].body();
    // 0 and 8 are the static RTP payload types of PCMU and PCMA. 101 is a dynamic number, which
    // means nothing without the telephone-event mapping checked next.
    EXPECT_NE(offer.find("RTP/AVP 0 8 101"), std::string::npos) << offer;
    EXPECT_NE(offer.find("telephone-event/8000"), std::string::npos) << offer;
    // The digest proves the password without sending it, so the clear text must not turn up in the
    // messages.
    EXPECT_EQ(far->messages().find("secret"), std::string::npos);
}

// A PBX that keeps challenging (a wrong password) gets a few INVITEs, not a
// storm; its 407 is the call's final code.
TEST_F(CallTest, EndlessChallengesEndTheCallWithTheChallenge)
{
    auto far = far_end("invite_rechallenge.xml");
    voip::Call call(account);
    call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
    auto info = follow(call, 5s);
    ASSERT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED) << far->report();
    EXPECT_EQ(info.lastStatusCode, 407);
    EXPECT_FALSE(info.hungUpByUs);
    // Leaves time for a further INVITE to arrive after the call has ended, so that a continuing
    // storm would be counted too.
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(received_requests(far->messages(), "INVITE").size(), 3u) << far->report();
}

// The two moments at which an unanswered call can be hung up: after a 180, when its state is
// EARLY, and before any response, when it is still CALLING.
struct CancelCase {
    const char* scenario;
    bool wait_for_ringing;
};

class CancelledCall : public CallTest, public testing::WithParamInterface<CancelCase> {};

// A status code given to hangup means nothing for our outgoing call: still CANCEL.
TEST_P(CancelledCall, HangupBeforeTheAnswerCancelsAndIsRecordedAsOurs)
{
    auto far = far_end(GetParam().scenario);
    voip::Call call(account);
    call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
    if (GetParam().wait_for_ringing) {
        // Stops at the 180 itself, because this far end does not answer and the call would
        // otherwise be polled for the full 5 s.
        auto info = follow(call, 5s, [](const auto& i) { return i.lastStatusCode == 180; });
        ASSERT_EQ(info.lastStatusCode, 180) << far->report();
        EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_EARLY);
        EXPECT_TRUE(has_code(info, 100));
    } else {
        // There is no response to wait for, so a fixed pause gives the INVITE time to leave before
        // the hangup.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(call.getInfo().state, voip::PJSIP_INV_STATE_CALLING);
    }
    voip::CallOpParam prm;
    prm.statusCode = 603;
    call.hangup(prm);
    auto info = call.getInfo();
    EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED);
    // lastStatusCode also takes codes set on our side, while statusCodes lists only received ones.
    // That is why 487 is expected in the first and not in the second.
    EXPECT_EQ(info.lastStatusCode, 487);
    EXPECT_FALSE(has_code(info, 487)) << "our own CANCEL is no code received";
    EXPECT_TRUE(info.hungUpByUs);
    EXPECT_NO_THROW(call.hangup(prm)) << "hanging up twice is harmless";
    // SIP allows a CANCEL only after a provisional response, so the silent far end has none to
    // confirm. A call that was never answered must not end with a BYE either.
    if (GetParam().wait_for_ringing) {
        EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << "CANCEL seen\n" << far->report();
        EXPECT_EQ(received_requests(far->messages(), "BYE").size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Voip, CancelledCall, testing::Values(CancelCase{"ring_cancel.xml", true},
                                                               CancelCase{"silent.xml", false}),
                         [](const auto& info) { return info.param.wait_for_ringing ? "ringing" : "silent"; });

class RejectedCall : public CallTest, public testing::WithParamInterface<std::pair<int, const char*>> {};

TEST_P(RejectedCall, FinalCodeStaysReadableAfterDisconnection)
{
    const auto [code, reason] = GetParam();
    SippOptions options;
    options.scenario = "final_code.xml";
    options.substitutions = {{"code", std::to_string(code)}, {"reason", reason}};
    auto far = far_end(options);
    voip::Call call(account);
    call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
    auto info = follow(call, 5s);
    ASSERT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED) << far->report();
    EXPECT_EQ(info.lastStatusCode, code);
    EXPECT_EQ(info.lastReason, reason);
    // The list keeps the order of arrival: for the 486 case it must be exactly 100, 180, 486.
    EXPECT_EQ(info.statusCodes, (std::vector<int>{100, 180, code})) << "the final code is received too";
    EXPECT_FALSE(info.hungUpByUs);
    // Reads the call again a little later: the code has to outlast the disconnection, as a caller
    // may ask for it long after the call ended.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(call.getInfo().lastStatusCode, code);
    // A finished call has no audio to connect to, and asking for it is an error rather than a
    // silent stream.
    EXPECT_THROW(call.getAudioMedia(0), voip::Error);
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();
}

// The code becomes the test's name suffix, so each code may appear only once in this list.
INSTANTIATE_TEST_SUITE_P(Voip, RejectedCall,
                         testing::Values(std::pair{486, "Busy Here"}, std::pair{404, "Not Found"},
                                         std::pair{603, "Decline"}),
                         [](const auto& info) { return std::to_string(info.param.first); });

// The network's cause comes with the final response; a SIP Reason header
// before it is passed over, and a response without one leaves none.
TEST_F(CallTest, FinalResponsesQ850CauseIsInTheCallInfo)
{
    // A cause of 0 with an empty text is what a call reports when the response brought no cause.
    struct Refusal {
        const char* number;
        int code;
        int cause;
        const char* text;
    };
    const Refusal refusals[] = {
        {"0312340480", 480, 20, ""},
        {"0312340404", 404, 1, "欠番"},
        {"0312340410", 410, 0, ""},
    };
    SippOptions options;
    options.scenario = "causes_by_number.xml";
    // One far end serves the whole table, so it must expect as many calls as there are rows, here
    // 3. The number dialled is the only thing that tells the calls apart.
    options.calls = static_cast<int>(std::size(refusals));
    auto far = far_end(options);
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.number);
        voip::Call call(account);
        call.makeCall(far->uri(refusal.number), voip::CallOpParam(true));
        const auto info = follow(call, 5s);
        ASSERT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED) << far->report();
        EXPECT_EQ(info.lastStatusCode, refusal.code);
        EXPECT_EQ(info.q850Cause, refusal.cause);
        EXPECT_EQ(info.q850Text, refusal.text);
    }
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();
}

TEST_F(CallTest, EarlyMediaAndTheAnswerGoIntoOneRecordingDespiteStrayDatagrams)
{
    // Two seconds at 1000 Hz are the reference for the recording: the length measured at the end
    // is compared with this 2.0.
    audio::write_g711_tone("far_end.ul", 1000.0, 2.0, 0.5, audio::Law::Ulaw);
    SippOptions options;
    options.scenario = "early_media_answer.xml";
    options.globals = {{"early_ms", "1000"}};
    auto far = far_end(options);
    voip::Call call(account);
    call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
    std::optional<voip::AudioMediaRecorder> recorder;
    bool garbage_sent = false;
    // The default value, the clock's epoch, means "not answered yet"; the first pass that sees
    // CONFIRMED replaces it.
    std::chrono::steady_clock::time_point answered;
    // This condition also takes the time of the answer. About 1 s of the stream is left at that
    // point, so ending 1.5 s later leaves half a second of margin.
    auto info = follow(call, 8s, [&](const voip::CallInfo& i) {
        if (i.state == voip::PJSIP_INV_STATE_CONFIRMED && answered == std::chrono::steady_clock::time_point{})
            answered = std::chrono::steady_clock::now();
        // The stream (2 s from the 183) goes on across the answer (after 1 s).
        return answered != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() - answered > 1500ms;
    }, [&](const voip::CallInfo& i) {
        // Runs on many passes but starts the recorder on the first one with a 183 or 200. Later
        // passes find it in place, so early media and answered audio go into the same file.
        if (!recorder && (has_code(i, 183) || has_code(i, 200))) {
            recorder.emplace();
            recorder->createRecorder("early.wav");
            call.getAudioMedia(-1).startTransmit(*recorder);
        }
        if (recorder && !garbage_sent) {
            // Both the SIP and the RTP socket get each datagram, from a new source port every
            // time. Bytes of 0xff give RTP version 3 instead of 2; the last datagram has a proper
            // version and payload type 0x12, which is 18, while 0, 8 and 101 were offered. Its
            // length of 12 is given because the header contains zero bytes, at which a plain
            // literal would end.
            for (const auto& to : {ep->sipAddress(), i.localMediaAddress}) {
                send_udp(to, "garbage\r\n\r\n");
                send_udp(to, std::string(200, '\xff'));
                // Looks like RTP, with a payload type we never offered.
                send_udp(to, std::string("\x80\x12\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01", 12) + std::string(160, 'x'));
            }
            garbage_sent = true;
        }
    });
    ASSERT_EQ(info.state, voip::PJSIP_INV_STATE_CONFIRMED) << far->report();
    ASSERT_TRUE(recorder.has_value());
    EXPECT_TRUE(has_code(info, 183));
    EXPECT_EQ(info.lastStatusCode, 200);
    EXPECT_EQ(info.codec, "PCMU");
    // While it is still being written the file is a valid WAV of what came so far.
    EXPECT_GE(audio::read_wav("early.wav").seconds(), 1.0);
    // The recorder is taken off the call before it is destroyed, and destroyed before the file is
    // measured, so the measurement sees the finished recording.
    call.getAudioMedia(0).stopTransmit(*recorder);
    recorder.reset();
    call.hangup(voip::CallOpParam(true));
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();
    // A recording started afresh at the answer would hold only about 1 s of the tone, far below
    // the 1.9 s required here.
    EXPECT_NEAR(tone_in("early.wav", 1000), 2.0, 0.1);
}

TEST_F(CallTest, PlayedAnnouncementComesBackFromAnEchoingFarEnd)
{
    // The file is at 16 kHz while tone_in expects the recording at 8 kHz, so the announcement also
    // has to come through a change of rate with its pitch and length kept.
    audio::write_wav("announce.wav", audio::tone(440.0, 1.5, 0.5, 16000));
    SippOptions options;
    options.scenario = "answer_echo.xml";
    options.rtp_echo = true;
    auto far = far_end(options);
    voip::Call call(account);
    call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
    // Declared after the call, so the player and the recorder are destroyed before it when the
    // test returns, also when an ASSERT returns early.
    voip::AudioMediaRecorder recorder;
    voip::AudioMediaPlayer player;
    bool started = false;
    // `started` is tested first, so the player is not asked whether it has finished before it has
    // been given a file.
    follow(call, 8s, [&](const voip::CallInfo&) { return started && player.finished(); },
           [&](const voip::CallInfo& i) {
        // The recorder is connected before the player starts, otherwise the first echoes could
        // come back with nothing recording them.
        if (!started && i.state == voip::PJSIP_INV_STATE_CONFIRMED) {
            recorder.createRecorder("echo.wav");
            call.getAudioMedia(0).startTransmit(recorder);
            player.createPlayer("announce.wav");
            player.startTransmit(call.getAudioMedia(0));
            started = true;
        }
    });
    ASSERT_TRUE(started && player.finished()) << far->report();
    std::this_thread::sleep_for(300ms);     // the last echoes
    call.hangup(voip::CallOpParam(true));
    auto info = call.getInfo();
    EXPECT_EQ(info.lastStatusCode, 200);
    EXPECT_TRUE(info.hungUpByUs);
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << "BYE seen\n" << far->report();
    recorder.createRecorder("second.wav");  // closes echo.wav
    // The tolerance is 5 percent: between 1.425 and 1.575 s of the tone must have gone out and
    // come back.
    EXPECT_NEAR(tone_in("echo.wav", 440), 1.5, 0.075);
}

TEST_F(CallTest, PcmaOnlyFarEndIsRecordedWithoutWhatWeSend)
{
    audio::write_g711_tone("far_end.al", 1000.0, 1.5, 0.5, audio::Law::Alaw);
    // A different pitch for each direction shows whose audio was recorded. At 3 s the announcement
    // outlasts the 2 s the call is followed, so we are sending during the whole recording.
    audio::write_wav("announce.wav", audio::tone(440.0, 3.0, 0.5, 16000));
    auto far = far_end("pcma.xml");
    voip::Call call(account);
    call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
    voip::AudioMediaRecorder recorder;
    voip::AudioMediaPlayer player;
    std::optional<std::chrono::steady_clock::time_point> started;
    // The far end's 1.5 s of tone and half a second of margin.
    auto info = follow(call, 8s, [&](const voip::CallInfo&) {
        return started && std::chrono::steady_clock::now() - *started > 2s;
    }, [&](const voip::CallInfo& i) {
        if (!started && i.state == voip::PJSIP_INV_STATE_CONFIRMED) {
            recorder.createRecorder("pcma.wav");
            call.getAudioMedia(0).startTransmit(recorder);
            player.createPlayer("announce.wav");
            player.startTransmit(call.getAudioMedia(0));
            started = std::chrono::steady_clock::now();
        }
    });
    ASSERT_TRUE(started.has_value()) << far->report();
    // Both PCMU and PCMA were offered, so this is the far end's choice taken from its answer.
    EXPECT_EQ(info.codec, "PCMA");
    call.hangup(voip::CallOpParam(true));
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();
    recorder.createRecorder("closed.wav");
    EXPECT_NEAR(tone_in("pcma.wav", 1000), 1.5, 0.075);
    EXPECT_EQ(tone_in("pcma.wav", 440), 0.0) << "what we send is not recorded";
}

TEST_F(CallTest, FarEndByeAfterTheAnswerKeeps200)
{
    audio::write_g711_tone("far_end.ul", 1000.0, 0.5, 0.5, audio::Law::Ulaw);
    SippOptions options;
    options.scenario = "answer_bye.xml";
    options.globals = {{"hold_ms", "300"}};
    auto far = far_end(options);
    voip::Call call(account);
    call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
    // No `done` condition: only the far end's BYE can stop this before the 5 s are up.
    auto info = follow(call, 5s);
    ASSERT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED) << far->report();
    // The BYE ends the call without a status code of its own, so the 200 of the answer must still
    // be the last one.
    EXPECT_EQ(info.lastStatusCode, 200);
    EXPECT_FALSE(info.hungUpByUs);
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();
}

// Each case has its own block, so the first call and its far end are gone before the second pair
// is made.
TEST_F(CallTest, AnswerWithoutUsableAudioIsEndedOrKeptWithoutMedia)
{
    {
        SCOPED_TRACE("G.729 only");
        auto far = far_end("answer_g729.xml");
        voip::Call call(account);
        call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
        auto info = follow(call, 5s);
        EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED);
        // The far end did answer, but with a codec we had not offered. The call is ended from our
        // side with a 488 of our own making, and the reason has to name a codec we can use.
        EXPECT_EQ(info.lastStatusCode, 488);
        EXPECT_NE(info.lastReason.find("PCMU"), std::string::npos) << info.lastReason;
        EXPECT_TRUE(info.hungUpByUs);
        EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << "BYE sent\n" << far->report();
    }
    {
        SCOPED_TRACE("no SDP");
        auto far = far_end("answer_no_sdp.xml");
        voip::Call call(account);
        call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
        auto info = follow(call, 5s, [](const auto& i) { return i.state == voip::PJSIP_INV_STATE_CONFIRMED; });
        // An answer without SDP is not refused: the call stays up with its media inactive.
        EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_CONFIRMED);
        EXPECT_FALSE(info.mediaActive);
        voip::AudioMediaRecorder recorder;
        recorder.createRecorder("none.wav");
        // Connecting a recorder must work although no codec is known yet, because audio may still
        // arrive and settle it, as the next test shows.
        EXPECT_NO_THROW(call.getAudioMedia(0).startTransmit(recorder));
        call.hangup(voip::CallOpParam(true));
        EXPECT_EQ(call.getInfo().state, voip::PJSIP_INV_STATE_DISCONNECTED);
        EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();
    }
}

// Audio that arrives out of order and with a packet missing is put back in
// order and the gap filled, so the recording keeps the stream's length. The
// answer had no SDP: the codec is learnt from the audio itself.
TEST_F(CallTest, ReorderedAndLostPacketsKeepTheRecordingInTimeAndInOrder)
{
    auto far = far_end("answer_no_sdp.xml");
    voip::Call call(account);
    call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
    auto info = follow(call, 5s, [](const auto& i) { return i.state == voip::PJSIP_INV_STATE_CONFIRMED; });
    ASSERT_EQ(info.state, voip::PJSIP_INV_STATE_CONFIRMED) << far->report();
    voip::AudioMediaRecorder recorder;
    recorder.createRecorder("reordered.wav");
    call.getAudioMedia(0).startTransmit(recorder);

    // One second at 8000 samples, one byte each in mu-law, is 8000 bytes: exactly 50 packets of
    // 160 bytes or 20 ms.
    const auto tone = audio::encode(audio::tone(1000.0, 1.0, 0.5, 8000), audio::Law::Ulaw);
    // Builds RTP packet n: version 2, payload type 0, n as the sequence number and a timestamp
    // that grows by 160 a packet. Packet 25 has timestamp 1000 + 4000 = 5000 and carries bytes
    // 4000 to 4159 of the tone.
    auto packet = [&](int n) {
        std::string p = {'\x80', '\x00', char(n >> 8), char(n & 0xff)};
        const uint32_t ts = 1000 + 160u * static_cast<uint32_t>(n);
        for (int shift : {24, 16, 8, 0})
            p += char((ts >> shift) & 0xff);
        // The same source identifier in each packet, so that all of them belong to one stream.
        p += std::string("\x12\x34\x56\x78", 4);
        return p + tone.substr(static_cast<size_t>(n) * 160, 160);
    };
    // One socket for all packets, as a stream comes from one address; without it send_udp would
    // use a new port for each.
    const int far_media = voip::detail::open_udp_socket();
    // Packet 0 goes first and in order, giving the receiver the point from which the later ones
    // are placed.
    send_udp(info.localMediaAddress, packet(0), far_media);
    // Sends 0, then 2, 1, 4, 3 and so on. At n = 25 only 26 goes out, and at n = 49 there is no
    // packet 50, so 49 goes alone. The 25 passes of 40 ms keep to real time, two packets a pass.
    for (int n = 1; n < 50; n += 2) {
        if (n + 1 < 50)
            send_udp(info.localMediaAddress, packet(n + 1), far_media);   // each pair swapped
        if (n != 25)
            send_udp(info.localMediaAddress, packet(n), far_media);       // packet 25 lost
        std::this_thread::sleep_for(40ms);
    }
    voip::detail::close_socket(far_media);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(call.getInfo().codec, "PCMU");
    call.hangup(voip::CallOpParam(true));
    recorder.createRecorder("closed.wav");
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << far->report();

    const auto wav = audio::read_wav("reordered.wav");
    EXPECT_NEAR(wav.seconds(), 1.0, 0.02) << "the lost packet's 20 ms are kept as silence";
    // 49 of the 50 packets arrive, 0.98 s of tone. If the second of each swapped pair were thrown
    // away as late, only about half would be left.
    EXPECT_GE(audio::tone_seconds(wav.samples, wav.rate, 1000.0), 0.9) << "no packet dropped as late";
}

// The one slow test here: libre's INVITE transaction gives up after 32 s.
TEST_F(CallTest, FarEndThatNeverAnswersEndsWithTheTransactionTimeout)
{
    SippOptions options;
    options.scenario = "silent.xml";
    options.timeout = 45s;      // stays silent past our time-out
    auto far = far_end(options);
    voip::Call call(account);
    call.makeCall(far->uri("0312345678"), voip::CallOpParam(true));
    auto info = follow(call, 40s);
    EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED);
    EXPECT_EQ(info.lastStatusCode, 408);
    // No response ever came, so the 408 is our own verdict and the list of received codes stays
    // empty.
    EXPECT_TRUE(info.statusCodes.empty());
    EXPECT_FALSE(info.hungUpByUs);
    // SIP gives up on an INVITE after 64 times 500 ms, which is 32 s. The lower bound shows that
    // the call did not fail early for some other reason.
    EXPECT_GE(info.totalDuration, 30s);
}

// Nothing listens on the server's port: the ICMP refusal ends the call at
// once, as 503 with the reason, instead of after the 32 s time-out.
TEST_F(CallTest, PortWhereNothingListensEndsTheCallAtOnce)
{
    const int fd = voip::detail::open_udp_socket();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The zeroed port lets the system choose one, and getsockname has to read it before the socket
    // is closed.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    voip::detail::close_socket(fd);   // the port is free again: nothing listens there

    voip::Call call(account);
    call.makeCall("sip:0312345678@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), voip::CallOpParam(true));
    // The limit of 10 s is well below the 32 s time-out, so a call that has ended by then must
    // have ended because of the refusal.
    auto info = follow(call, 10s);
    EXPECT_EQ(info.state, voip::PJSIP_INV_STATE_DISCONNECTED);
    EXPECT_EQ(info.lastStatusCode, 503);
    EXPECT_EQ(info.transportError, "Connection refused");
    EXPECT_TRUE(info.statusCodes.empty());
    EXPECT_FALSE(info.hungUpByUs);
}

// A call wakes only its own waiter, for each of its own changes, each code
// timed as it came; another call's codes leave it asleep.
TEST_F(CallTest, WaitingOnACallWakesForItsOwnChangesOnly)
{
    auto ringing_far = far_end("ring_cancel.xml");
    SippOptions options;
    options.scenario = "final_code.xml";
    options.substitutions = {{"code", "486"}, {"reason", "Busy Here"}};
    auto busy_far = far_end(options);

    // Each wait is given the version of the snapshot just tested. A change that comes between
    // reading and waiting has already moved the version on, so the wait returns at once instead of
    // missing it. The 5 s apply to each wait, not to the whole; when one runs out, the last
    // snapshot is returned.
    auto wait_until = [](voip::Call& call, const std::function<bool(const voip::CallInfo&)>& done) {
        voip::CallInfo info;
        for (call.getInfo(info); !done(info); call.getInfo(info))
            if (!call.waitForChange(info.version, std::chrono::steady_clock::now() + 5s))
                break;
        return info;
    };
    voip::Call ringing(account);
    // Taken before makeCall, as the lower bound for the time of the first response.
    const auto placed = std::chrono::steady_clock::now();
    ringing.makeCall(ringing_far->uri("0311111111"), voip::CallOpParam(true));
    const voip::CallInfo rung = wait_until(ringing, [](const auto& i) { return i.lastStatusCode == 180; });
    ASSERT_EQ(rung.lastStatusCode, 180) << ringing_far->report();
    // Times and codes run in parallel, one time for each code. The 180 checked above makes sure
    // the list is not empty when front() is read below.
    ASSERT_EQ(rung.statusTimes.size(), rung.statusCodes.size());
    EXPECT_TRUE(std::is_sorted(rung.statusTimes.begin(), rung.statusTimes.end()));
    EXPECT_GE(rung.statusTimes.front(), placed);

    voip::Call busy(account);
    busy.makeCall(busy_far->uri("0322222222"), voip::CallOpParam(true));
    const voip::CallInfo ended = wait_until(busy, [](const auto& i) { return i.state == voip::PJSIP_INV_STATE_DISCONNECTED; });
    ASSERT_EQ(ended.lastStatusCode, 486) << busy_far->report();
    EXPECT_EQ(ended.statusTimes.size(), ended.statusCodes.size());

    // The busy call has been through all its changes by now, yet this wait must run its full 100
    // ms and return false.
    EXPECT_FALSE(ringing.waitForChange(rung.version, std::chrono::steady_clock::now() + 100ms))
        << "the other call's codes are no change of this one";
    EXPECT_EQ(ringing.getInfo().version, rung.version);
    ringing.hangup(voip::CallOpParam(true));
    // The deadline has already come, so only a change made before the call can give true: the
    // hangup has moved the version past the one in `rung`.
    EXPECT_TRUE(ringing.waitForChange(rung.version, std::chrono::steady_clock::now()));
    EXPECT_EQ(ringing.getInfo().state, voip::PJSIP_INV_STATE_DISCONNECTED);
}

// Workers asleep on their calls are woken when the endpoint goes and ends them.
TEST_F(CallTest, DestroyingTheEndpointEndsCallsThatWorkersWaitOn)
{
    SippOptions options;
    options.scenario = "ring_cancel.xml";
    // Must match the number of workers below, as wait counts on every expected call having been
    // made.
    options.calls = 3;
    auto far = far_end(options);

    std::atomic<int> ringing{0};
    std::vector<voip::CallInfo> seen(3);
    // char and not bool: vector<bool> packs its elements into shared bytes, and workers writing
    // neighbouring ones at the same time would race. Here each worker writes only its own element,
    // and the test reads them after join.
    std::vector<char> woken(3, false);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < seen.size(); ++i)
        workers.emplace_back([&, i] {
            voip::Call call(account);
            call.makeCall(far->uri("03" + std::to_string(i)), voip::CallOpParam(true));
            bool counted = false;
            for (;;) {
                call.getInfo(seen[i]);
                if (seen[i].state == voip::PJSIP_INV_STATE_DISCONNECTED)
                    break;
                // A worker can wake several times while the code is still 180, so `counted` makes
                // it add itself only once.
                if (!counted && seen[i].lastStatusCode == 180) {
                    counted = true;
                    ++ringing;
                }
                // Overwritten by each wait, so the value left at the end tells how the last one
                // returned: true for a change, false for the deadline.
                woken[i] = call.waitForChange(seen[i].version, std::chrono::steady_clock::now() + 20s);
            }
            call.hangup(voip::CallOpParam(true));   // no-op now
            EXPECT_THROW(call.getAudioMedia(0), voip::Error);
        });
    // Waits until all three calls ring, since a call without a provisional response could not be
    // cancelled and the far end would not count it as a success.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ringing < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // Comes before join, because the workers leave their loops only when their calls are
    // disconnected, and this is what disconnects them.
    ep->libDestroy();
    for (auto& w : workers)
        w.join();
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].state, voip::PJSIP_INV_STATE_DISCONNECTED);
        EXPECT_EQ(seen[i].lastStatusCode, 487);
        EXPECT_TRUE(seen[i].hungUpByUs);
        EXPECT_TRUE(woken[i]) << "the end woke the waiter, not its deadline";
    }
    EXPECT_EQ(far->wait(5s), SippPeer::kAllCallsSucceeded) << "every call was cancelled\n" << far->report();
    // The account object outlives the endpoint's SIP side; a new call on it must fail with an
    // error instead of waiting for something that will not come.
    voip::Call late(account);
    EXPECT_THROW(late.makeCall(far->uri("1"), voip::CallOpParam(true)), voip::Error);
}

} // namespace
