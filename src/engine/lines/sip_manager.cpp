#include "engine/lines/sip_manager.h"

#include "engine/lines/line_name.h"
#include "engine/lines/server_address.h"
#include "platform/trace.h"

#include "voip/account.h"
#include "voip/endpoint.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// If the event wait takes its full 100 ms, a pass lasts 200 ms with the pause, and 60 passes about
// 12 s.
constexpr int kWaitPasses = 60;
constexpr unsigned kEventWaitMs = 100;
constexpr auto kPassPause = std::chrono::milliseconds(100);

} // namespace

SipManager::SipManager()
{
    start_endpoint();
}

// Defined here because the header only forward-declares Endpoint, and unique_ptr needs the full
// type to delete it.
SipManager::~SipManager() = default;

void SipManager::start_endpoint()
{
    trace("[SipManager] Initializing Global Endpoint...");
    // A broken endpoint still holds the process's one slot: free it first.
    lines_.clear();
    // Lines and accounts go before the endpoint they were created on.
    keep_accounts_.clear();
    ep_.reset();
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
    // Handed over only after every step worked: a throw above leaves ep_ null, which the next
    // start takes as a lost endpoint.
    ep_ = std::move(endpoint);
    trace("[SipManager] Global Endpoint started successfully.");
}

void SipManager::note_failures(const AccountList& accounts)
{
    for (size_t i = 0; i < accounts.size(); ++i) {
        const std::string who = line_name(i, accounts[i]);
        // get_line rather than registered_line, since registered_ is false while failures are
        // noted.
        const std::shared_ptr<SipLine> line = get_line(static_cast<int>(i));
        if (!line) {
            registration_failures_.push_back(who + ": 登録を始められませんでした");
            continue;
        }
        const SipLine::Problem problem = line->registration_problem();
        if (problem.kind == SipLine::Problem::Kind::none)
            continue;
        // Still waiting when the pass has ended counts as silence too, so both kinds get the same
        // text about the server not being reached.
        const bool silent = problem.kind == SipLine::Problem::Kind::no_answer ||
                            problem.kind == SipLine::Problem::Kind::waiting;
        registration_failures_.push_back(who + ": " + (silent ? std::string("応答なし（サーバーに届きません）") : problem.text()));
    }
}

bool SipManager::start(const AccountList& accounts)
{
    std::lock_guard lock(endpoint_lock_);
    registered_ = false;
    trace("[SipManager] Account Initialize");
    registration_failures_.clear();

    bool gone = !ep_;
    if (!gone) {
        try {
            // Registering a thread doubles as a probe: if it throws, the endpoint is taken as lost
            // and rebuilt, although ep_ is not null.
            ep_->libRegisterThread("TestProbeThread");
        } catch (const voip::Error&) {
            gone = true;
        }
    }
    if (gone) {
        trace("[SipManager] 旧エンドポイントが消失しています。SIPライブラリを再初期化します。");
        start_endpoint();   // a failure here ends the pass with it
    }

    try {
        ep_->libRegisterThread("AccountRegisterThread");
        trace("[SipManager] アカウント登録用スレッドをPJSIPに登録しました。");
    } catch (const voip::Error& e) {
        trace(std::string("[SipManager] スレッド登録エラー (無視して続行): ") + e.what());
    }

    try {
        for (size_t i = 0; i < accounts.size(); ++i) {
            trace("[SipManager] ループ [" + std::to_string(i) + "] 開始。");
            const AccountRecord& record = accounts[i];
            auto line = std::make_shared<SipLine>();
            // Points into the caller's list, so the list may be neither destroyed nor resized
            // while lines are held.
            line->account = &record;
            const ServerAddress server = split_server(record.server);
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

            // A second owner for the account: when a later pass replaces this line, the account
            // stays alive.
            keep_accounts_.push_back(account);
            line->pj_account = account;
            // Slots fill in order of index, so growing by one leaves no null line for the polling
            // loop to dereference. A slot of an earlier pass is overwritten.
            if (lines_.size() <= i)
                lines_.resize(i + 1);
            lines_[i] = line;
        }

        trace("[SipManager] Waiting REGISTER...");
        for (int pass = 0; pass < kWaitPasses; ++pass) {
            ep_->libHandleEvents(kEventWaitMs);
            size_t count = 0;
            size_t refused = 0;
            for (const auto& line : lines_) {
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
            // Compared with the lines held, not with this pass's accounts: lines left from a
            // longer list count as well, and with no lines at all 0 equals 0 and the pass
            // succeeds.
            if (count == lines_.size()) {
                trace("[SipManager] REGISTER: " + std::to_string(count) + "/" + std::to_string(lines_.size()) + " OK");
                registered_ = true;
                return true;
            }
            // With three lines, one registered and two refused, the pass ends here at once instead
            // of using up its remaining waits.
            if (count + refused == lines_.size()) {
                trace("[SipManager] REGISTER REFUSED: " + std::to_string(refused) + "/" +
                      std::to_string(lines_.size()) + " (サーバーが登録を拒否しました)");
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
        // Lines made before the throw stay in lines_, so get_line still finds them, but
        // registered_line gives null because registered_ is still false.
        registration_failures_.push_back(std::string("アカウント登録エラー: ") + e.what());
        return false;
    }
}

std::shared_ptr<SipLine> SipManager::get_line(int index) const
{
    // The sign is tested first, so a negative index gives null.
    return index >= 0 && index < static_cast<int>(lines_.size()) ? lines_[index] : nullptr;
}

std::shared_ptr<SipLine> SipManager::registered_line(int index) const
{
    return registered_ ? get_line(index) : nullptr;
}

std::vector<std::string> SipManager::registration_failures() const
{
    std::lock_guard lock(endpoint_lock_);
    return registration_failures_;
}

void SipManager::hangup_all()
{
    // Busy: the lines are being registered or taken down, so no call runs.
    std::unique_lock lock(endpoint_lock_, std::try_to_lock);
    if (!lock || !ep_)
        return;
    try {
        ep_->hangupAllCalls();
    } catch (const std::exception& e) {
        trace(std::string("[SipManager] hang up: ") + e.what());
    }
}

void SipManager::stop()
{
    std::lock_guard lock(endpoint_lock_);
    // Cleared before the teardown, so registered_line gives null even if a step below throws.
    registered_ = false;
    trace("[SipManager] Destroying Global Endpoint and Accounts...");
    try {
        lines_.clear();
        keep_accounts_.clear();
        if (ep_) {
            // Destroyed by an explicit call inside the try, so a library error is traced here.
            ep_->libDestroy();
            ep_.reset();
        }
        trace("[SipManager] Global Endpoint destroyed cleanly.");
    } catch (const std::exception& e) {
        trace(std::string("[SipManager] Stop Error: ") + e.what());
    }
}
