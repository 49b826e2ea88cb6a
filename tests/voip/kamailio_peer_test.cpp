// Proves the Kamailio harness with our own user agent: a registrar that
// checks each user's digest, and a proxy that carries registered users'
// calls to a SIPp far end and refuses everyone else's.
#include "support/kamailio_peer.h"
#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"
#include "support/test_endpoint.h"

#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <fstream>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

voip::AccountConfig line(const std::string& user, const std::string& password, const std::string& registrar)
{
    voip::AccountConfig config;
    config.idUri = "sip:" + user + "@127.0.0.1";
    if (!registrar.empty())
        config.regConfig.registrarUri = "sip:" + registrar;
    config.sipConfig.authCreds.emplace_back("digest", "asterisk", user, 0, password);
    return config;
}

// Polls the stack until `done`, at most `limit`.
bool poll_until(voip::Endpoint& ep, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        ep.libHandleEvents(20);
        if (done())
            return true;
    }
    return false;
}

bool ended(const voip::Call& call)
{
    return call.getInfo().state == voip::PJSIP_INV_STATE_DISCONNECTED;
}

// The final code of a call that ends without our help.
int final_code(voip::Endpoint& ep, voip::Account& from, const std::string& to)
{
    voip::Call call(from);
    call.makeCall(to, voip::CallOpParam(true));
    poll_until(ep, [&] { return ended(call); }, 5s);
    return ended(call) ? call.getInfo().lastStatusCode : 0;
}

}  // namespace

TEST(KamailioPeerTest, RegistersByDigestCarriesRegisteredCallsAndForgetsOnRestart)
{
    SKIP_WITHOUT_SIPP();
    SKIP_WITHOUT_KAMAILIO();
    TempWorkDir dir;
    SippOptions far_options;
    far_options.scenario = "refusals_by_number.xml";
    far_options.calls = 2;
    SippPeer far(far_options);
    ASSERT_TRUE(far.start()) << far.report();
    KamailioOptions options;
    options.far_end = far.address();
    KamailioPeer pbx(options);
    ASSERT_TRUE(pbx.start()) << pbx.report();

    auto ep = start_test_endpoint();
    voip::Account registered;
    voip::Account refused;
    registered.create(line("201", "secret201", pbx.address()));
    refused.create(line("202", "secret201", pbx.address()));  // another user's password
    poll_until(*ep, [&] { return registered.getInfo().regStatus && refused.getInfo().regStatus; }, 5s);
    EXPECT_TRUE(registered.getInfo().regIsActive) << pbx.report();
    EXPECT_EQ(registered.getInfo().regStatus, 200);
    EXPECT_FALSE(refused.getInfo().regIsActive);
    EXPECT_EQ(refused.getInfo().regStatus, 401) << "challenged again";
    EXPECT_NE(pbx.log().find("REGISTER 201 ok"), std::string::npos) << pbx.report();
    EXPECT_EQ(pbx.log().find("REGISTER 202 ok"), std::string::npos) << pbx.report();

    voip::Account never_registered;
    never_registered.create(line("202", "secret202", ""));
    EXPECT_EQ(final_code(*ep, registered, pbx.uri("0312345486")), 486) << far.report() << pbx.report();
    EXPECT_EQ(final_code(*ep, never_registered, pbx.uri("0312345486")), 403) << pbx.report();
    EXPECT_NE(pbx.log().find("INVITE from unregistered '202' -> 403"), std::string::npos) << pbx.report();

    // Our CANCEL of a ringing call has to reach the far end through the proxy.
    {
        voip::Call call(registered);
        call.makeCall(pbx.uri("0312345678"), voip::CallOpParam(true));
        ASSERT_TRUE(poll_until(*ep, [&] { return call.getInfo().lastStatusCode == 180; }, 5s))
            << far.report() << pbx.report();
        call.hangup(voip::CallOpParam());
    }
    EXPECT_EQ(far.wait(5s), SippPeer::kAllCallsSucceeded) << "both calls took their path\n" << far.report();

    // A restart forgets the binding: the same line is refused, on the same port.
    const int port = pbx.sip_port();
    ASSERT_TRUE(pbx.restart()) << pbx.report();
    EXPECT_EQ(pbx.sip_port(), port);
    EXPECT_EQ(final_code(*ep, registered, pbx.uri("0312345486")), 403) << pbx.report();
    EXPECT_NE(pbx.log().find("INVITE from unregistered '201' -> 403"), std::string::npos) << pbx.report();
}

#ifndef _WIN32
// A peer that restarts on its port takes one where no socket bound to port 0
// (and no RTP port, all even) can land while it is down; a restart that
// finds it taken tries again, then fails and says why.
TEST(KamailioPeerTest, RestartsOnAPortOutsideTheEphemeralRangeAndReportsAPortTaken)
{
    SKIP_WITHOUT_KAMAILIO();
    TempWorkDir dir;
    KamailioPeer pbx;
    ASSERT_TRUE(pbx.start()) << pbx.report();
    int low = 0, high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    EXPECT_TRUE(pbx.sip_port() < low || pbx.sip_port() > high) << pbx.sip_port() << " in " << low << "-" << high;
    EXPECT_EQ(pbx.sip_port() % 2, 1);

    pbx.stop();
    // Close-on-exec: Kamailio, forked from this process, must not hold it too.
    const int squatter = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(pbx.sip_port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    const bool restarted = pbx.restart();
    ::close(squatter);
    EXPECT_FALSE(restarted);
    EXPECT_FALSE(pbx.running());
    EXPECT_NE(pbx.report().find("taken"), std::string::npos) << pbx.report();
    ASSERT_TRUE(pbx.restart()) << "free again\n" << pbx.report();
}

#endif

// The PBX dies while a call rings: our CANCEL is heard by nobody, and the
// call says so at once (the ICMP refusal), long before the 32 s of the
// transaction.
TEST(KamailioPeerTest, CancelAfterThePbxDiedWhileRingingIsReportedUnanswered)
{
    SKIP_WITHOUT_KAMAILIO();
    if (SippPeer::executable().empty())
        GTEST_SKIP() << "sipp is not installed (Debian: sip-tester)";
    TempWorkDir dir;
    SippOptions far_options;
    far_options.scenario = "ring_cancel.xml";
    SippPeer far(far_options);
    ASSERT_TRUE(far.start()) << far.report();
    KamailioOptions options;
    options.far_end = far.address();
    KamailioPeer pbx(options);
    ASSERT_TRUE(pbx.start()) << pbx.report();
    auto ep = start_test_endpoint();
    voip::Account registered;
    registered.create(line("201", "secret201", pbx.address()));
    ASSERT_TRUE(poll_until(*ep, [&] { return registered.getInfo().regIsActive; }, 5s)) << pbx.report();

    voip::Call call(registered);
    call.makeCall(pbx.uri("0312345678"), voip::CallOpParam(true));
    ASSERT_TRUE(poll_until(*ep, [&] { return call.getInfo().lastStatusCode == 180; }, 5s)) << far.report() << pbx.report();
    pbx.stop();
    const auto cancelled = std::chrono::steady_clock::now();
    call.hangup(voip::CallOpParam());
    ASSERT_TRUE(poll_until(*ep, [&] { return !call.getInfo().cancelPending; }, 40s));
    const auto info = call.getInfo();
    EXPECT_NE(info.cancelFailure, "") << "nobody heard the CANCEL";
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 10s) << info.cancelFailure;
}
