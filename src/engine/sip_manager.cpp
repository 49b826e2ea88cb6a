/*
 * Starts the SIP endpoint, registers a list of accounts on it and reports which ones failed. The
 * constructor brings the endpoint up; start() probes it, rebuilds it if it is gone, creates one
 * account and line per record, and then drives the library's events until the lines have settled
 * or the passes run out. On refusal or time-out note_failures() turns the last state of the
 * accounts into operator text. Lines are found by a key made from the record's position, so the
 * same list, in the same order, must serve the whole pass.
 */
#include "engine/sip_manager.h"

#include "engine/server_address.h"
#include "engine/trace.h"

#include "voip/account.h"
#include "voip/endpoint.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// If the event wait uses its full 100 ms, a pass takes about 200 ms with its pause, so 60 passes
// wait about 60 × 200 ms = 12 s.
constexpr int kWaitPasses = 60;
constexpr unsigned kEventWaitMs = 100;
constexpr auto kPassPause = std::chrono::milliseconds(100);

} // namespace

SipManager::SipManager()
{
    start_endpoint();
}

// Defined here because unique_ptr needs the complete voip::Endpoint to delete it. Members go in
// reverse order of declaration, so keep_accounts and registered_lines release their accounts
// before ep is destroyed.
SipManager::~SipManager() = default;

void SipManager::start_endpoint()
{
    trace("[SipManager] Initializing Global Endpoint...");
    // A broken endpoint still holds the process's one slot: free it first.
    registered_lines.clear();
    keep_accounts.clear();
    ep.reset();
    // Built in a local and moved into ep only after libStart(): if a step throws, ep stays empty
    // and the next start() takes the rebuild path.
    auto endpoint = std::make_unique<voip::Endpoint>();
    endpoint->libCreate();
    voip::EpConfig config;
    config.logConfig.level = 1;
    config.logConfig.consoleLevel = 1;
    config.medConfig.rtpStartPort = 4000;
    config.medConfig.sndRecLatency = 100;
    endpoint->libInit(config);
    voip::TransportConfig transport;
    transport.port = 0;
    endpoint->transportCreate(voip::PJSIP_TRANSPORT_UDP, transport);
    endpoint->libStart();
    ep = std::move(endpoint);
    registered_lines.clear();
    keep_accounts.clear();
    trace("[SipManager] Global Endpoint started successfully.");
}

std::string registration_refusal(const voip::AccountInfo& info)
{
    // 403 "Forbidden" gives "403 Forbidden", while status 0, 408 "Request Timeout" and a
    // "Transport error" text give an empty string. A 408 with other wording is kept as an answer.
    const bool no_answer = info.regStatus == 0 || (info.regStatus == 408 && info.regStatusText == "Request Timeout") ||
                           info.regStatusText.starts_with("Transport error");
    return no_answer ? std::string() : std::to_string(info.regStatus) + " " + info.regStatusText;
}

void SipManager::note_failures(const AccountList& accounts)
{
    for (size_t i = 0; i < accounts.size(); ++i) {
        const std::string who = accounts[i].user + "@" + accounts[i].server;
        const std::shared_ptr<SipLine> line = get_line("LINE_" + std::to_string(i));
        if (!line || !line->pj_account) {
            registration_failures.push_back(who + ": 登録を始められませんでした");
            continue;
        }
        voip::AccountInfo info;
        try {
            info = line->pj_account->getInfo();
        } catch (const voip::Error& e) {
            registration_failures.push_back(who + ": " + e.what());
            continue;
        }
        if (info.regIsActive)
            continue;
        const std::string refusal = registration_refusal(info);
        registration_failures.push_back(who + ": " + (refusal.empty() ? std::string("応答なし（サーバーに届きません）") : refusal));
    }
}

bool SipManager::start(const AccountList& accounts)
{
    trace("[SipManager] Account Initialize");
    registration_failures.clear();

    bool gone = !ep;
    if (!gone) {
        try {
            // Registering a thread doubles as the liveness test: a voip::Error here means the
            // endpoint has to be built again.
            ep->libRegisterThread("TestProbeThread");
        } catch (const voip::Error&) {
            gone = true;
        }
    }
    if (gone) {
        trace("[SipManager] 旧エンドポイントが消失しています。SIPライブラリを再初期化します。");
        start_endpoint();   // a failure here ends the pass with it
    }

    try {
        ep->libRegisterThread("AccountRegisterThread");
        trace("[SipManager] アカウント登録用スレッドをPJSIPに登録しました。");
    } catch (const voip::Error& e) {
        trace(std::string("[SipManager] スレッド登録エラー (無視して続行): ") + e.what());
    }

    try {
        for (size_t i = 0; i < accounts.size(); ++i) {
            trace("[SipManager] ループ [" + std::to_string(i) + "] 開始。");
            const AccountRecord& record = accounts[i];
            auto line = std::make_shared<SipLine>();
            line->account = &record;
            const ServerAddress server = split_server(record.server);
            // The exception goes to the handler at the end of start(), so one record without a
            // user ends the pass for the whole list.
            if (record.user.empty())
                throw std::invalid_argument("account " + std::to_string(i) + " has no user");

            voip::AccountConfig config;
            config.idUri = "sip:" + record.user + "@" + server.host;
            config.regConfig.registrarUri = "sip:" + server.host + ":" + server.port;
            // The keep-alive of 5 s has no counterpart here: libre refreshes
            // the registration itself, so the value is dropped.
            config.regConfig.contactParams = ";ext=" + record.extension;
            config.sipConfig.authCreds.emplace_back("digest", "asterisk", record.user, 0, record.password);

            trace("[SipManager] アカウント作成: " + config.idUri + " -> " + config.regConfig.registrarUri);
            auto account = std::make_shared<voip::Account>();
            account->create(config);
            trace("[SipManager] アカウント作成完了: " + config.idUri);

            // A second owner: the account outlives its line until keep_accounts is cleared too.
            keep_accounts.push_back(account);
            line->pj_account = account;
            registered_lines["LINE_" + std::to_string(i)] = line;
        }

        trace("[SipManager] Waiting REGISTER...");
        for (int pass = 0; pass < kWaitPasses; ++pass) {
            ep->libHandleEvents(kEventWaitMs);
            // Both counts start again in every pass. Of three lines, two active and one refused
            // with 403 give 2 + 1 = 3 and end the wait with false; one active, one refused and one
            // pending give 2, so it goes on. With no lines at all, 0 == 0 succeeds at once.
            size_t count = 0;
            size_t refused = 0;
            for (const auto& [key, line] : registered_lines) {
                try {
                    const voip::AccountInfo info = line->pj_account->getInfo();
                    if (info.regIsActive)
                        ++count;
                    else if (info.regStatus != 0)
                        ++refused;   // a final answer: waiting longer changes nothing
                } catch (const voip::Error&) {
                    // Unreadable state counts as not registered in this pass.
                }
            }
            if (count == registered_lines.size()) {
                trace("[SipManager] REGISTER: " + std::to_string(count) + "/" +
                      std::to_string(registered_lines.size()) + " OK");
                return true;
            }
            if (count + refused == registered_lines.size()) {
                trace("[SipManager] REGISTER REFUSED: " + std::to_string(refused) + "/" +
                      std::to_string(registered_lines.size()) + " (サーバーが登録を拒否しました)");
                note_failures(accounts);
                return false;
            }
            std::this_thread::sleep_for(kPassPause);
        }
        trace("[SipManager] REGISTER TIMEOUT (サーバー応答なし、または設定エラー)");
        note_failures(accounts);
        return false;
    } catch (const std::exception& e) {
        trace(std::string("[SipManager] Registration Error: ") + e.what());
        trace_error("[SipManager] registration pass failed (" + exception_type_name(e) + "): " + e.what());
        registration_failures.push_back(std::string("アカウント登録エラー: ") + e.what());
        return false;
    }
}

// Returns null for an unknown key. The returned pointer shares ownership, so the line object lives
// on for its holder after the registry drops it.
std::shared_ptr<SipLine> SipManager::get_line(const std::string& key) const
{
    auto it = registered_lines.find(key);
    return it == registered_lines.end() ? nullptr : it->second;
}

void SipManager::stop()
{
    trace("[SipManager] Destroying Global Endpoint and Accounts...");
    try {
        // Lines and accounts are released before libDestroy(), since accounts must not outlive the
        // library they belong to. A second call finds ep empty and only clears the containers.
        registered_lines.clear();
        keep_accounts.clear();
        if (ep) {
            ep->libDestroy();
            ep.reset();
        }
        trace("[SipManager] Global Endpoint destroyed cleanly.");
    } catch (const std::exception& e) {
        trace(std::string("[SipManager] Stop Error: ") + e.what());
    }
}
