// Proves the SIP peers behave as their scenarios say, by driving each
// server scenario with a small sipp client on loopback.
#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace std::chrono_literals;

namespace {

constexpr auto kRunLimit = 20s;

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
        errno = 0;
        EXPECT_EQ(::kill(pid, 0), -1) << "sipp " << pid << " survived its peer object";
        EXPECT_EQ(errno, ESRCH);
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

struct RegistrarCase {
    const char* name;
    const char* password;
    int server_exit;
    const char* final_response;
    bool registered;
};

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
    ASSERT_TRUE(registrar.start()) << registrar.report();

    SippOptions client = client_of("uac_register.xml", {"-s", "alice", "-au", "alice", "-ap", c.password});
    client.remote = registrar.address();
    SippPeer uac(client);
    ASSERT_TRUE(uac.start()) << uac.report();
    ASSERT_EQ(uac.wait(kRunLimit), SippPeer::kAllCallsSucceeded) << uac.report();
    ASSERT_EQ(registrar.wait(kRunLimit), c.server_exit) << registrar.report();

    std::string trace = registrar.messages();
    EXPECT_NE(trace.find("WWW-Authenticate: Digest realm=\"asterisk\""), std::string::npos);
    EXPECT_NE(trace.find(c.final_response), std::string::npos) << trace;
    EXPECT_EQ(trace.find("SIP/2.0 200 OK") != std::string::npos, c.registered) << trace;
}

INSTANTIATE_TEST_SUITE_P(Credentials, RegistrarTest,
    testing::Values(
        // Registers, then unregisters after a fresh challenge.
        RegistrarCase{"Good", "s3cret", SippPeer::kAllCallsSucceeded, "SIP/2.0 200 OK", true},
        RegistrarCase{"BadPassword", "wrong", SippPeer::kSomeCallFailed, "SIP/2.0 403 Forbidden", false}),
    [](const testing::TestParamInfo<RegistrarCase>& info) { return std::string(info.param.name); });
