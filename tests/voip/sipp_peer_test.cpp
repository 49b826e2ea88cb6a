// Proves the SIP peers behave as their scenarios say, by driving each
// server scenario with a small sipp client on loopback.
#include "support/audio_fixture.h"
#include "support/rtp_socket.h"
#include "support/sip_trace.h"
#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Upper bound for one wait on a peer that should end by itself. It equals the 20 s timeout given
// to the clients.
constexpr auto kRunLimit = 20s;

// The server's side of the exchange, one token per message: the method
// of a request, the status code of a response, whichever way it went.
// Repeats (UDP retransmissions) collapse.
std::string server_story(const std::string& trace)
{
    // Only neighbours are compared: INVITE INVITE 100 becomes "INVITE 100", while REGISTER 401
    // REGISTER 200 keeps both requests. A repeat that arrives after another message shows up again
    // in the story.
    std::string story;
    std::string last;
    for (const SipMessage& m : parse_sipp_trace(trace)) {
        // status() is 0 for a request and method() is empty for a response, so one of the two
        // gives the token.
        std::string token = m.status() ? std::to_string(m.status()) : m.method();
        if (token.empty() || token == last)
            continue;
        story += (story.empty() ? "" : " ") + token;
        last = token;
    }
    return story;
}

// The caller still has to set `remote`, because the server's address is read from a started peer.
SippOptions client_of(const std::string& scenario, std::vector<std::string> extra = {})
{
    SippOptions options;
    options.scenario = scenario;
    options.extra_args = std::move(extra);
    options.timeout = 20s;
    return options;
}

}  // namespace

TEST(SippPeerTest, PeersGetDistinctPortsAndLeaveNoProcessBehind)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    SippOptions options;
    options.scenario = "registrar.xml";
    options.keys = {{"user", "alice"}, {"pass", "secret"}};
    int first_pid = 0;
    int second_pid = 0;
    {
        // The inner scope destroys both peers before their pids are checked below. The pids are
        // copied out for that reason.
        SippPeer first(options);
        SippPeer second(options);
        ASSERT_TRUE(first.start()) << first.report();
        ASSERT_TRUE(second.start()) << second.report();
        EXPECT_NE(first.sip_port(), second.sip_port());
        EXPECT_NE(first.media_port(), second.media_port());
        EXPECT_NE(first.sip_port(), first.media_port());
        first_pid = first.pid();
        second_pid = second.pid();
        EXPECT_FALSE(first.wait(100ms)) << "a server waits for its client";
    }
    for (int pid : {first_pid, second_pid}) {
#ifdef _WIN32
        // A host process under Wine: the host's process table shows it.
        EXPECT_FALSE(std::filesystem::exists("Z:/proc/" + std::to_string(pid))) << "sipp " << pid << " survived its peer object";
#else
        // Cleared first, so that an ESRCH left by an earlier call cannot satisfy the check below.
        errno = 0;
        // Signal 0 delivers nothing and only asks whether the pid exists. An exited child that
        // nobody has waited for still counts as existing, so this also requires the peer to have
        // reaped its process. ESRCH tells a missing process from one we may not signal.
        EXPECT_EQ(::kill(pid, 0), -1) << "sipp " << pid << " survived its peer object";
        EXPECT_EQ(errno, ESRCH);
#endif
    }
}

TEST(SippPeerTest, ScenarioErrorsAreReportedAtStart)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    SippOptions options;
    options.scenario = "registrar.xml";  // without its keys user and pass
    SippPeer peer(options);
    EXPECT_FALSE(peer.start());
    EXPECT_FALSE(peer.running());
    EXPECT_NE(peer.error().find("sipp exited"), std::string::npos) << peer.error();
    EXPECT_NE(peer.error().find("keyword 'user'"), std::string::npos) << peer.error();
}

// One login attempt: the password the client uses, the exit status expected of the registrar, and
// the messages expected in its trace. The client itself must succeed in each case, even when it is
// refused.
struct RegistrarCase {
    const char* name;
    const char* password;
    int server_exit;
    const char* story;
};

// googletest finds this by argument-dependent lookup and shows the case's name instead of the raw
// bytes of the struct.
void PrintTo(const RegistrarCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegistrarTest : public testing::TestWithParam<RegistrarCase> {};

TEST_P(RegistrarTest, ChallengesVerifiesAndEndsOnUnregistration)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    const RegistrarCase& c = GetParam();
    SippOptions server;
    server.scenario = "registrar.xml";
    server.keys = {{"user", "alice"}, {"pass", "s3cret"}};
    SippPeer registrar(server);
    // The registrar must be up before the client is configured, since its address goes into the
    // client's options.
    ASSERT_TRUE(registrar.start()) << registrar.report();

    SippOptions client = client_of("uac_register.xml", {"-s", "alice", "-au", "alice", "-ap", c.password});
    client.remote = registrar.address();
    SippPeer uac(client);
    ASSERT_TRUE(uac.start()) << uac.report();
    // A wrong password is no failure for the client: its scenario has to end well on the 403 too.
    // The registrar is the side whose exit status tells the cases apart, so it is checked
    // separately.
    ASSERT_EQ(uac.wait(kRunLimit), SippPeer::kAllCallsSucceeded) << uac.report();
    ASSERT_EQ(registrar.wait(kRunLimit), c.server_exit) << registrar.report();

    std::string trace = registrar.messages();
    EXPECT_EQ(server_story(trace), c.story) << trace;
    EXPECT_NE(trace.find("WWW-Authenticate: Digest realm=\"asterisk\""), std::string::npos);
}

// The lambda turns the case name into part of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Credentials, RegistrarTest,
    testing::Values(
        // Registers, then unregisters after a fresh challenge.
        RegistrarCase{"Good", "s3cret", SippPeer::kAllCallsSucceeded, "REGISTER 401 REGISTER 200 REGISTER 401 REGISTER 200"},
        RegistrarCase{"BadPassword", "wrong", SippPeer::kSomeCallFailed, "REGISTER 401 REGISTER 403"}),
    [](const testing::TestParamInfo<RegistrarCase>& info) { return std::string(info.param.name); });

namespace {

// A server scenario and the client that drives it, with an RTP socket of
// the test as the client's media address.
struct Call {
    // Declared first and therefore destroyed last: the client goes, then the server, and the media
    // port stays bound until both are gone.
    RtpSocket rtp;
    std::unique_ptr<SippPeer> server;
    std::unique_ptr<SippPeer> client;

    // Starts the server first and completes the client's options from it and from the socket.
    // Whatever the case set for `remote`, `rtp_port` or the timeout is overwritten. On failure the
    // report of the peer that did not start is returned, and `client` may still be null, so
    // finish() must not follow.
    testing::AssertionResult start(SippOptions server_options, SippOptions client_options)
    {
        server = std::make_unique<SippPeer>(std::move(server_options));
        if (!server->start())
            return testing::AssertionFailure() << server->report();
        client_options.remote = server->address();
        client_options.keys["rtp_port"] = std::to_string(rtp.port());
        // Put in front, so that the arguments of the case come after the dialled number and keep
        // their own order.
        client_options.extra_args.insert(client_options.extra_args.begin(), {"-s", "0312345678"});
        client_options.timeout = 20s;
        client = std::make_unique<SippPeer>(std::move(client_options));
        if (!client->start())
            return testing::AssertionFailure() << client->report();
        return testing::AssertionSuccess();
    }

    // Both must end by themselves; the client must succeed, the server
    // end with `server_exit`.
    testing::AssertionResult finish(int server_exit = SippPeer::kAllCallsSucceeded)
    {
        // The client is waited for first. If it fails, both reports are given, as the cause may
        // lie on either side.
        if (client->wait(kRunLimit) != SippPeer::kAllCallsSucceeded)
            return testing::AssertionFailure() << "client: " << client->report() << "\nserver: " << server->report();
        if (server->wait(kRunLimit) != server_exit)
            return testing::AssertionFailure() << "server: " << server->report();
        return testing::AssertionSuccess();
    }

    // For calls that need nothing done in between and where both sides succeed. Tests that act
    // during the call, or expect the server to fail, use start() and finish() themselves.
    testing::AssertionResult run(SippOptions server_options, SippOptions client_options)
    {
        testing::AssertionResult started = start(std::move(server_options), std::move(client_options));
        return started ? finish() : started;
    }
};

// Describes either side of a call. The result has no address and no rtp_port; Call::start() fills
// these in for the client.
SippOptions scenario(const std::string& file, std::map<std::string, std::string> substitutions = {},
                     std::map<std::string, std::string> globals = {})
{
    SippOptions options;
    options.scenario = file;
    options.substitutions = std::move(substitutions);
    options.globals = std::move(globals);
    return options;
}

}  // namespace

// Both sides of one call and the story the server's trace must tell. The options are copied into
// the call, so a case stays unchanged by the run.
struct SignallingCase {
    const char* name;
    SippOptions server;
    SippOptions client;
    const char* story;
};

void PrintTo(const SignallingCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignallingTest : public testing::TestWithParam<SignallingCase> {};

TEST_P(SignallingTest, ServerPlaysItsPart)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    // A 1000 Hz tone of half a second, written before the call because the early media case needs
    // it; the other cases simply leave it unused.
    audio::write_g711_tone("far_end.ul", 1000.0, 0.5, 0.5, audio::Law::Ulaw);
    const SignallingCase& c = GetParam();
    Call call;
    ASSERT_TRUE(call.run(c.server, c.client));
    EXPECT_EQ(server_story(call.server->messages()), c.story) << call.server->messages();
}

// In the cancelled cases the 200 answers the CANCEL, while 487 is the final response to the INVITE
// and is what the ACK confirms. With ring_ms, early_media.xml sends 180 before its 183; the media
// case below runs it without and expects no 180. final_code.xml rings either way.
INSTANTIATE_TEST_SUITE_P(Scenarios, SignallingTest,
    testing::Values(
        SignallingCase{"RingingThenOurCancel", scenario("ring_cancel.xml"),
                       scenario("uac_cancel.xml", {}, {{"hold_ms", "300"}}),
                       "INVITE 100 180 CANCEL 200 487 ACK"},
        SignallingCase{"RingingThenEarlyMedia", scenario("early_media.xml", {}, {{"ring_ms", "300"}}),
                       scenario("uac_cancel.xml", {}, {{"hold_ms", "300"}}),
                       "INVITE 100 180 183 CANCEL 200 487 ACK"},
        SignallingCase{"Busy", scenario("final_code.xml", {{"code", "486"}, {"reason", "Busy Here"}}, {{"ring_ms", "200"}}),
                       scenario("uac_refused.xml"), "INVITE 100 180 486 ACK"},
        SignallingCase{"NotFound", scenario("final_code.xml", {{"code", "404"}, {"reason", "Not Found"}}),
                       scenario("uac_refused.xml"), "INVITE 100 180 404 ACK"},
        SignallingCase{"AnsweredThenTheirBye", scenario("answer_bye.xml", {}, {{"hold_ms", "300"}}),
                       scenario("uac_answered.xml"), "INVITE 100 180 200 ACK BYE 200"}),
    [](const testing::TestParamInfo<SignallingCase>& info) { return std::string(info.param.name); });

TEST(SippPeerTest, ProxyChallengeLetsTheTestCheckTheDigest)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    auto server = scenario("invite_auth.xml", {{"code", "486"}, {"reason", "Busy Here"}});
    // The server is given the user but no password, so it cannot judge the response itself. The
    // test does that from the trace with digest_valid().
    server.keys = {{"user", "bob"}};
    auto client = scenario("uac_auth.xml");
    client.extra_args = {"-au", "bob", "-ap", "pw"};
    Call call;
    ASSERT_TRUE(call.run(server, client));
    std::string trace = call.server->messages();
    // The first ACK only closes the INVITE refused with 407. The second INVITE is the one that
    // carries the credentials.
    EXPECT_EQ(server_story(trace), "INVITE 407 ACK INVITE 100 180 486 ACK");
    EXPECT_NE(trace.find("Proxy-Authenticate: Digest realm=\"asterisk\""), std::string::npos);

    auto invites = received_requests(trace, "INVITE");
    // The indices below depend on this count: 0 is the INVITE before the challenge, 1 the one
    // after it.
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_TRUE(digest_valid(invites[1], "pw"));
    EXPECT_FALSE(digest_valid(invites[1], "wrong"));
    EXPECT_FALSE(digest_valid(invites[0], "pw")) << "the first INVITE carries no credentials";
}

TEST(SippPeerTest, ProxyChallengeRefusesAnotherUser)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    auto server = scenario("invite_auth.xml", {{"code", "486"}, {"reason", "Busy Here"}});
    server.keys = {{"user", "bob"}};
    auto client = scenario("uac_auth.xml");
    client.extra_args = {"-au", "eve", "-ap", "pw"};
    Call call;
    ASSERT_TRUE(call.start(server, client));
    // The client's scenario ends well on the refusal, but the server counts the call as failed.
    // run() expects success from both, hence the separate start and finish.
    ASSERT_TRUE(call.finish(SippPeer::kSomeCallFailed));
    EXPECT_EQ(server_story(call.server->messages()), "INVITE 407 ACK INVITE 403 ACK");
}

// `law` selects the file written and the decoder, and `tone_seconds` is both the length written
// and the length expected back. Payload types 0 and 8 are the static RTP numbers of µ-law and
// A-law.
struct MediaCase {
    const char* name;
    SippOptions server;
    SippOptions client;
    audio::Law law;
    int payload_type;
    double tone_seconds;
    const char* story;
};

void PrintTo(const MediaCase& c, std::ostream* os)
{
    *os << c.name;
}

class MediaTest : public testing::TestWithParam<MediaCase> {};

TEST_P(MediaTest, FarEndStreamsItsToneFromTheMediaPort)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    const MediaCase& c = GetParam();
    audio::write_g711_tone(c.law == audio::Law::Ulaw ? "far_end.ul" : "far_end.al", 1000.0, c.tone_seconds, 0.5, c.law);
    Call call;
    ASSERT_TRUE(call.run(c.server, c.client));
    EXPECT_EQ(server_story(call.server->messages()), c.story);

    // Read only after both sides have ended, so the packets of the whole call are already waiting
    // at the socket and 200 ms is enough to collect them.
    auto packets = call.rtp.receive(200ms);
    ASSERT_FALSE(packets.empty()) << call.server->report();
    for (const RtpPacket& p : packets) {
        ASSERT_EQ(p.payload_type, c.payload_type);
        // The audio has to leave from the port the server names as its media port, not from some
        // other socket.
        ASSERT_EQ(p.source_port, call.server->media_port());
    }
    auto pcm = audio::decode(RtpSocket::joined_payload(packets), c.law);
    // The tolerance is 5 percent of the length: 0.1 s for the two second tone, 0.05 s for the one
    // second tone.
    EXPECT_NEAR(audio::tone_seconds(pcm, 8000, 1000.0), c.tone_seconds, c.tone_seconds * 0.05);
    EXPECT_NEAR(audio::dominant_frequency(pcm, 8000), 1000.0, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MediaTest,
    testing::Values(
        // The tone plays out during the 183 before our side gives up.
        MediaCase{"EarlyMediaThenOurCancel", scenario("early_media.xml"),
                  scenario("uac_cancel.xml", {}, {{"hold_ms", "2500"}}), audio::Law::Ulaw, 0, 2.0,
                  "INVITE 100 183 CANCEL 200 487 ACK"},
        // Held well past the tone: a far end slowed by a busy machine stops
        // streaming at our BYE.
        MediaCase{"ALawOnlyAnswer", scenario("pcma.xml"), scenario("uac_call.xml", {}, {{"hold_ms", "2500"}}),
                  audio::Law::Alaw, 8, 1.0, "INVITE 100 180 200 ACK BYE 200"}),
    [](const testing::TestParamInfo<MediaCase>& info) { return std::string(info.param.name); });

TEST(SippPeerTest, AnsweredCallEchoesOurRtp)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    auto server = scenario("answer_echo.xml");
    server.rtp_echo = true;
    Call call;
    // start() returns while the client still holds the call for 1000 ms, which leaves room to
    // send. finish() comes after the loop.
    ASSERT_TRUE(call.start(server, scenario("uac_call.xml", {}, {{"hold_ms", "1000"}})));
    // Sent while the client holds the call.
    std::string speech = audio::encode(audio::tone(700.0, 0.4, 0.5, 8000), audio::Law::Ulaw);
    // 0.4 s at 8000 Hz is 3200 samples, one byte each in µ-law, so the loop sends 20 packets of
    // 160 bytes (20 ms). Sequence numbers run from 0 to 19 and timestamps from 0 to 3040 in steps
    // of 160.
    for (size_t i = 0; i * 160 < speech.size(); ++i)
        ASSERT_TRUE(call.rtp.send(call.server->media_port(), 0, static_cast<uint16_t>(i),
                                  static_cast<uint32_t>(i * 160), speech.substr(i * 160, 160)));
    ASSERT_TRUE(call.finish());
    EXPECT_EQ(server_story(call.server->messages()), "INVITE 100 200 ACK BYE 200") << "answered without ringing";
    auto echoed = call.rtp.receive(200ms);
    // Every packet sent must come back exactly once, so one lost or doubled packet fails the test.
    ASSERT_EQ(echoed.size(), 20u);
    auto pcm = audio::decode(RtpSocket::joined_payload(echoed), audio::Law::Ulaw);
    // The allowed 0.02 s is the length of one packet.
    EXPECT_NEAR(audio::tone_seconds(pcm, 8000, 700.0), 0.4, 0.02);
}

TEST(SippPeerTest, SilentFarEndNeverAnswers)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    Call call;
    ASSERT_TRUE(call.start(scenario("silent.xml"), scenario("uac_call.xml")));
    // Long enough for the client's first INVITE retransmissions.
    EXPECT_FALSE(call.client->wait(1200ms));
    EXPECT_TRUE(call.server->running());
    // server_story() would collapse the repeats into a single INVITE, so the messages are counted
    // directly.
    auto messages = parse_sipp_trace(call.server->messages());
    // SIP's default first retransmission interval is 500 ms, which fits well within the 1200 ms
    // waited above.
    ASSERT_GE(messages.size(), 2u) << "the INVITE and a retransmission";
    for (const SipMessage& m : messages) {
        EXPECT_TRUE(m.received) << m.text;
        EXPECT_EQ(m.method(), "INVITE");
    }
    EXPECT_EQ(call.server->errors(), "") << "retransmissions are no error";
}

TEST(SippPeerTest, CallScenarioAlsoServesRegistrationsOnItsPort)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    auto options = scenario("ring_cancel.xml");
    options.registrar = true;
    options.keys = {{"user", "alice"}, {"pass", "s3cret"}};
    // Two clients use this peer one after the other, a registration and a call, and it should end
    // by itself after both.
    options.calls = 2;
    SippPeer pbx(options);
    ASSERT_TRUE(pbx.start()) << pbx.report();

    auto registration = client_of("uac_register.xml", {"-s", "alice", "-au", "alice", "-ap", "s3cret"});
    registration.remote = pbx.address();
    SippPeer registering(registration);
    ASSERT_TRUE(registering.start()) << registering.report();
    // The registration must be over before the call starts, otherwise the two exchanges could mix
    // in the trace and the single story below would not hold.
    ASSERT_EQ(registering.wait(kRunLimit), SippPeer::kAllCallsSucceeded) << registering.report();

    // Call starts a server of its own for each client, so the second client is set up by hand
    // here. The socket is declared before the peer and outlives it.
    RtpSocket rtp;
    auto call = client_of("uac_cancel.xml", {"-s", "0312345678"});
    call.remote = pbx.address();
    call.keys = {{"rtp_port", std::to_string(rtp.port())}};
    call.globals = {{"hold_ms", "200"}};
    SippPeer calling(call);
    ASSERT_TRUE(calling.start()) << calling.report();
    ASSERT_EQ(calling.wait(kRunLimit), SippPeer::kAllCallsSucceeded) << calling.report();

    // The exit status covers both exchanges, as one process served them.
    ASSERT_EQ(pbx.wait(kRunLimit), SippPeer::kAllCallsSucceeded) << pbx.report();
    EXPECT_EQ(server_story(pbx.messages()),
              "REGISTER 401 REGISTER 200 REGISTER 401 REGISTER 200 INVITE 100 180 CANCEL 200 487 ACK");
}

TEST(SippPeerTest, EveryServerScenarioLoadsAloneAndWithTheRegistrar)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    audio::write_g711_tone("far_end.ul", 1000.0, 0.2, 0.5, audio::Law::Ulaw);
    audio::write_g711_tone("far_end.al", 1000.0, 0.2, 0.5, audio::Law::Alaw);
    // Every scenario gets the same substitutions and keys, whether it uses them or not, so that
    // none fails to load for lack of a value.
    const std::map<std::string, std::string> refusal = {{"code", "486"}, {"reason", "Busy Here"}};
    for (const char* file : {"answer_bye.xml", "answer_echo.xml", "early_media.xml", "early_media_answer.xml",
                             "final_code.xml", "invite_auth.xml", "pcma.xml", "ring_cancel.xml", "silent.xml",
                             "causes_by_number.xml"}) {
        for (bool registrar : {false, true}) {
            // Names the file and mode in a failure message, since all twenty combinations share
            // the one check below.
            SCOPED_TRACE(testing::Message() << file << (registrar ? " with the registrar" : ""));
            SippOptions options = scenario(file, refusal);
            options.registrar = registrar;
            options.keys = {{"user", "alice"}, {"pass", "s3cret"}};
            SippPeer peer(options);
            // EXPECT rather than ASSERT, so one broken scenario does not hide the others. The peer
            // is destroyed at the end of each round, without any client having called it.
            EXPECT_TRUE(peer.start()) << peer.report();
        }
    }
}
