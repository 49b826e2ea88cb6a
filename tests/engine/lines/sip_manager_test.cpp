/*
 * Runs SipManager against peers on the local machine, either a SIPp registrar that answers or a
 * socket that stays silent. Each test captures standard output around a pass, checks that the
 * trace lines come in order, and then looks at the lines and accounts the manager holds. Between
 * them they cover repeated passes, a stop and restart, a refused password, a malformed server and
 * a registrar that never replies. GoogleTest allows one capture at a time, so each must be fetched
 * before the next begins.
 */
#include "support/rtp_socket.h"
#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"

#include "engine/lines/sip_manager.h"
#include "voip/account.h"
#include "voip/endpoint.h"

#include <gtest/gtest.h>


using namespace std::chrono_literals;

namespace {

// The trace lines (or, ending in a blank, their beginnings) must appear in `out` in order.
void expect_in_order(const std::string& out, const std::vector<std::string>& lines)
{
    // Moves past each match, so an entry listed twice, such as "Account Initialize", must really
    // be printed twice.
    size_t at = 0;
    for (const auto& line : lines) {
        const bool prefix = !line.empty() && line.back() == ' ';
        // A full entry is searched with its line end, so "REGISTER: 1/1 OK" does not match a line
        // that goes on after it.
        size_t found = out.find(prefix ? line : line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n--- output:\n" << out;
        at = found + line.size();
    }
}

TEST(SipManager, PassesRegisterLinesAndAStopEndsTheEndpointUntilTheNextPass)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    SippOptions options = registrar_options();
    // One registration for each of the two passes with a record; the last pass has none.
    options.calls = 2;
    SippPeer registrar(options);
    ASSERT_TRUE(registrar.start()) << registrar.error();
    // Declared before the manager and so destroyed after it, because the line points at the record
    // itself.
    AccountList accounts{registrar_account(registrar.address())};

    // Begins before the manager is constructed, since the endpoint's start messages are expected
    // first.
    testing::internal::CaptureStdout();
    SipManager manager;
    ASSERT_NE(manager.endpoint(), nullptr);
    ASSERT_TRUE(manager.start(accounts));
    // Fetched now, because the second pass gives the line another account.
    auto first_account = manager.get_line(0)->pj_account;
    // A second pass with the same records makes a new account and keeps the old one.
    ASSERT_TRUE(manager.start(accounts));
    std::string out = testing::internal::GetCapturedStdout();

    expect_in_order(out, {
        "[SipManager] Initializing Global Endpoint...",
        "[SipManager] Global Endpoint started successfully.",
        "[SipManager] Account Initialize",
        "[SipManager] アカウント登録用スレッドをPJSIPに登録しました。",
        "[SipManager] ループ [0] 開始。",
        "[SipManager] Waiting REGISTER...",
        "[SipManager] REGISTER: 1/1 OK",
        "[SipManager] Account Initialize",
        "[SipManager] REGISTER: 1/1 OK",
    });
    EXPECT_EQ(out.find("secret"), std::string::npos) << "a password reached a trace";
    auto line = manager.get_line(0);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->account, &accounts[0]) << "the line holds the very record";
    ASSERT_EQ(manager.accounts_kept(), 2u);
    EXPECT_EQ(manager.kept_account(0), first_account);
    EXPECT_EQ(line->pj_account, manager.kept_account(1));
    EXPECT_TRUE(first_account->getInfo().regIsActive) << "the first pass's account stays alive";
    EXPECT_EQ(manager.get_line(1), nullptr);
    EXPECT_EQ(line->current_call, nullptr);

    testing::internal::CaptureStdout();
    manager.stop();
    EXPECT_EQ(manager.endpoint(), nullptr);
    EXPECT_EQ(manager.line_count(), 0u);
    EXPECT_EQ(manager.accounts_kept(), 0u);
    // The next pass finds the endpoint gone and starts it anew; no records: 0/0.
    EXPECT_TRUE(manager.start({}));
    out = testing::internal::GetCapturedStdout();
    // Here "Account Initialize" comes before the endpoint's start, the reverse of the first pass:
    // the constructor had made the endpoint then, while now start() has to.
    expect_in_order(out, {
        "[SipManager] Destroying Global Endpoint and Accounts...",
        "[SipManager] Global Endpoint destroyed cleanly.",
        "[SipManager] Account Initialize",
        "[SipManager] Initializing Global Endpoint...",
        "[SipManager] Global Endpoint started successfully.",
        "[SipManager] Waiting REGISTER...",
        "[SipManager] REGISTER: 0/0 OK",
    });
    EXPECT_NE(manager.endpoint(), nullptr);
    EXPECT_EQ(registrar.wait(10s), SippPeer::kAllCallsSucceeded) << "both registrations were answered and removed\n"
                                                                 << registrar.report();
}

// A refused password is a final answer: the pass ends with it instead of
// waiting out its bound.
TEST(SipManager, RefusedRegistrationEndsThePassWithoutTheTimeout)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    SippOptions options = registrar_options();
    SippPeer registrar(options);
    ASSERT_TRUE(registrar.start()) << registrar.error();
    AccountList accounts{registrar_account(registrar.address(), "wrong")};

    testing::internal::CaptureStdout();
    SipManager manager;
    EXPECT_FALSE(manager.start(accounts));
    const std::string out = testing::internal::GetCapturedStdout();
    expect_in_order(out, {"[SipManager] Waiting REGISTER...", "[SipManager] REGISTER REFUSED: 1/1 "});
    EXPECT_EQ(out.find("REGISTER TIMEOUT"), std::string::npos) << out;
    // The line remains after a refused pass, so its final status can still be read.
    EXPECT_EQ(manager.get_line(0)->pj_account->getInfo().regStatus, 403);
}

TEST(SipManager, MalformedServerStopsThePassAndASilentRegistrarTimesOut)
{
    RtpSocket silent; // takes the REGISTERs, never answers
    for (const std::string bad : {"127.0.0.1", "::1:5060"}) {
        SCOPED_TRACE(bad);
        SipManager manager;
        // The well-formed record comes first, so the failure falls in loop [1] with one line
        // already made.
        AccountList accounts{registrar_account("127.0.0.1:" + std::to_string(silent.port())), registrar_account(bad)};
        testing::internal::CaptureStdout();
        EXPECT_FALSE(manager.start(accounts));
        std::string out = testing::internal::GetCapturedStdout();
        expect_in_order(out, {"[SipManager] ループ [1] 開始。", "[SipManager] Registration Error: "});
        EXPECT_EQ(out.find("Waiting REGISTER"), std::string::npos);
        EXPECT_NE(manager.get_line(0), nullptr) << "earlier lines stay";
        EXPECT_EQ(manager.get_line(1), nullptr);
        EXPECT_EQ(manager.accounts_kept(), 1u);
        // The timeout takes at least 6 s, so it is tried in only one of the two rounds.
        if (bad != "127.0.0.1")
            continue;
        // A pass with fewer records still waits for the line left under LINE_0,
        // which never registers: the wait ends after its bound.
        testing::internal::CaptureStdout();
        auto started = std::chrono::steady_clock::now();
        // On a stopped manager the same call succeeds with 0/0; here the leftover line makes it
        // fail.
        EXPECT_FALSE(manager.start({}));
        auto waited = std::chrono::steady_clock::now() - started;
        out = testing::internal::GetCapturedStdout();
        expect_in_order(out, {"[SipManager] Waiting REGISTER...",
                              "[SipManager] REGISTER TIMEOUT (サーバー応答なし、または設定エラー)"});
        // The lower bound proves that the pass really waited; the upper one leaves room for a slow
        // machine.
        EXPECT_GE(waited, 6s);
        EXPECT_LE(waited, 20s);
    }
}

} // namespace
