#include "support/open_handles.h"
#include "support/rtp_socket.h"
#include "support/sip_trace.h"
#include "support/sipp_peer.h"
#include "support/test_endpoint.h"
#include "support/temp_work_dir.h"

#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {


voip::AccountConfig account_config(const std::string& host, const std::string& password)
{
    voip::AccountConfig config;
    config.idUri = "sip:1001@127.0.0.1";
    config.regConfig.registrarUri = "sip:" + host;
    config.regConfig.contactParams = ";ext=201";
    config.sipConfig.authCreds.emplace_back("digest", "asterisk", "1001", 0, password);
    return config;
}

// Polls like the line registry does; true once the registration is active.
bool wait_registered(voip::Endpoint& ep, voip::Account& account, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        ep.libHandleEvents(100);
        if (account.getInfo().regIsActive)
            return true;
    }
    return false;
}

struct RegistrationCase {
    const char* name;
    const char* password;
    bool active;
    int status;
};

class Registration : public testing::TestWithParam<RegistrationCase> {
protected:
    TempWorkDir dir;
};

// What a registrar keys a binding on: the Contact's URI without its parameters.
std::string contact_uri(const std::string& contact)
{
    return contact.substr(0, contact.find('>') + 1);
}

// Every REGISTER of one account renews its binding in place, so a
// registrar that handles requests in any order can never drop it: one
// Call-ID, a higher CSeq each time, one Contact, and Expires 0 only last.
void expect_one_binding_renewed_in_place(const std::string& trace)
{
    const auto registers = received_requests(trace, "REGISTER");
    ASSERT_FALSE(registers.empty());
    long last_cseq = 0;
    for (size_t i = 0; i < registers.size(); ++i) {
        const SipMessage& request = registers[i];
        SCOPED_TRACE("REGISTER " + std::to_string(i) + "\n" + request.text);
        EXPECT_EQ(request.header("Call-ID"), registers.front().header("Call-ID"));
        EXPECT_EQ(contact_uri(request.header("Contact")), contact_uri(registers.front().header("Contact")));
        const long cseq = std::stol(request.header("CSeq"));
        EXPECT_GT(cseq, last_cseq);
        last_cseq = cseq;
        const bool last = i + 1 == registers.size();
        EXPECT_EQ(request.header("Expires") == "0", last) << "Expires 0 only when the account goes";
    }
}

TEST_P(Registration, DigestChallengeDecidesTheOutcome)
{
    SKIP_WITHOUT_SIPP();
    const auto& c = GetParam();
    SippOptions options = registrar_options();
    SippPeer registrar(options);
    ASSERT_TRUE(registrar.start()) << registrar.error();
    auto ep = start_test_endpoint();
    voip::Account account;
    account.create(account_config(registrar.address(), c.password));
    EXPECT_EQ(wait_registered(*ep, account, 2s), c.active) << registrar.report();
    EXPECT_EQ(account.getInfo().regStatus, c.status);
    // Renewals asked for, as after a 403: each answered, none a new registration.
    for (int renewal = 0; c.active && renewal < 3; ++renewal) {
        account.setRegistration(true);
        ASSERT_TRUE(wait_registered(*ep, account, 2s)) << "renewal " << renewal << "\n" << registrar.report();
    }
    ep->libDestroy();
    EXPECT_FALSE(account.getInfo().regIsActive);
    if (c.active) {
        EXPECT_EQ(registrar.wait(5s), SippPeer::kAllCallsSucceeded) << "one registration, ended by its un-REGISTER\n"
                                                                     << registrar.report();
        EXPECT_NE(registrar.messages().find(";ext=201"), std::string::npos) << "the contact parameter was sent";
        expect_one_binding_renewed_in_place(registrar.messages());
    }
}

INSTANTIATE_TEST_SUITE_P(Voip, Registration, testing::Values(
    RegistrationCase{"right_password", "secret", true, 200},
    RegistrationCase{"wrong_password", "wrong", false, 403}),
    [](const auto& info) { return std::string(info.param.name); });

// A 200 that lists bindings of the user but not ours says the registrar
// did not keep it: the line is not registered.
TEST(Registration, AnswerWithoutOurBindingIsNotInForce)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    SippOptions options;
    options.scenario = "registrar_other_binding.xml";
    options.keys = {{"user", "1001"}};
    SippPeer registrar(options);
    ASSERT_TRUE(registrar.start()) << registrar.error();
    auto ep = start_test_endpoint();
    voip::Account account;
    account.create(account_config(registrar.address(), "secret"));
    EXPECT_FALSE(wait_registered(*ep, account, 1s)) << registrar.report();
    const voip::AccountInfo info = account.getInfo();
    EXPECT_EQ(info.regStatus, 200) << registrar.report();
    EXPECT_EQ(info.regStatusText, "Binding Not Kept");
}

// A loopback port that was free a moment ago and is closed now.
int closed_udp_port()
{
    return RtpSocket().port();
}

TEST(Registration, ClosedPortFailsWithoutActivating)
{
    auto ep = start_test_endpoint();
    voip::Account account;
    account.create(account_config("127.0.0.1:" + std::to_string(closed_udp_port()), "secret"));
    EXPECT_FALSE(wait_registered(*ep, account, 1500ms));
    EXPECT_NE(account.getInfo().regStatus, 200);
}

TEST(Endpoint, RegisterThreadFailsOnceDestroyedAndOneEndpointAtATime)
{
    auto ep = start_test_endpoint();
    EXPECT_NO_THROW(ep->libRegisterThread("TestProbeThread"));
    EXPECT_THROW(voip::Endpoint second, voip::Error);
    ep->libDestroy();
    EXPECT_THROW(ep->libRegisterThread("TestProbeThread"), voip::Error);
    ep.reset();
    // A new endpoint runs a new SIP thread.
    auto again = start_test_endpoint();
    EXPECT_NO_THROW(again->libRegisterThread("TestProbeThread"));
}

TEST(Account, MalformedIdentityIsAnError)
{
    auto ep = start_test_endpoint();
    voip::Account account;
    auto config = account_config("127.0.0.1:5060", "secret");
    config.idUri = "not a uri";
    try {
        account.create(config);
        FAIL() << "no error";
    } catch (const voip::Error& e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << "no password in messages";
    }
}

} // namespace

namespace {

// A registrar that challenges every REGISTER anew must not get a storm of them.
TEST(Registration, EndlessChallengesAreNotAnsweredForEver)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    SippOptions options;
    options.scenario = "registrar_rechallenge.xml";
    SippPeer registrar(options);
    ASSERT_TRUE(registrar.start()) << registrar.report();
    auto ep = start_test_endpoint();
    voip::Account account;
    account.create(account_config(registrar.address(), "secret"));
    EXPECT_FALSE(wait_registered(*ep, account, 2s));
    EXPECT_EQ(account.getInfo().regStatus, 401);
    EXPECT_LE(received_requests(registrar.messages(), "REGISTER").size(), 4u) << registrar.report();
}

} // namespace

namespace {

// Each start and destroy of the endpoint, with an account and a call still
// in progress, gives back every socket it opened.
TEST(Endpoint, RestartsLeaveNoSocketsBehind)
{
    int baseline = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        auto ep = start_test_endpoint();
        voip::Account account;
        account.create(account_config("127.0.0.1:" + std::to_string(closed_udp_port()), "secret"));
        voip::Call call(account);
        call.makeCall("sip:2@127.0.0.1:" + std::to_string(closed_udp_port()), voip::CallOpParam(true));
        ep->libDestroy();
        EXPECT_EQ(call.getInfo().state, voip::PJSIP_INV_STATE_DISCONNECTED);
        ep.reset();
        if (cycle == 0)
            baseline = open_handles();
        else
            EXPECT_EQ(open_handles(), baseline) << "cycle " << cycle;
    }
}

} // namespace
