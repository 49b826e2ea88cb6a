#pragma once

#include "data/account_record.h"
#include "engine/lines/sip_line.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace voip {
class Endpoint;
class Account;
struct AccountInfo;
}

// The line registry: owns the process's SIP endpoint, registers account
// record i as line i, says why a line is not registered, and shuts
// everything down.
//
// start and stop run on the run thread while no worker runs; workers only
// read the lines, so the list of lines needs no lock of its own. The
// endpoint lock keeps hangup_all (any thread) away from a pass or a stop.
class SipManager {
public:
    // Starts the endpoint; a library failure reaches the caller (voip::Error).
    SipManager();
    ~SipManager();
    SipManager(const SipManager&) = delete;
    SipManager& operator=(const SipManager&) = delete;

    // One registration pass over `accounts`, which must outlive the lines.
    // True when every line held is registered in time.
    bool start(const AccountList& accounts);
    // Releases every line and account and destroys the endpoint.
    void stop();

    // Whether the last pass registered every line (and no stop came since).
    bool registered() const { return registered_; }
    // Line `index` as the passes left it, or null; also before a pass
    // succeeded, to tell why it failed.
    std::shared_ptr<SipLine> get_line(int index) const;
    // Line `index` of a registered pass, or null.
    std::shared_ptr<SipLine> registered_line(int index) const;
    // Why the last start failed, one line per account that did not
    // register: "回線{n}（内線 {extension}）: {code} {text}", or no answer.
    std::vector<std::string> registration_failures() const;

    // Any thread: ends every call in progress at once (CANCEL or BYE), for
    // a program that must end now.
    void hangup_all();

    // The endpoint, or null after stop.
    voip::Endpoint* endpoint() const { return ep_.get(); }
    // Lines held, and accounts created since the endpoint started: earlier
    // passes' accounts stay alive until stop.
    std::size_t line_count() const { return lines_.size(); }
    std::size_t accounts_kept() const { return keep_accounts_.size(); }
    const std::shared_ptr<voip::Account>& kept_account(std::size_t i) const { return keep_accounts_.at(i); }

private:
    void start_endpoint();
    void note_failures(const AccountList& accounts);

    mutable std::mutex endpoint_lock_;
    std::unique_ptr<voip::Endpoint> ep_;
    std::vector<std::shared_ptr<SipLine>> lines_;   // by the account's index
    std::vector<std::shared_ptr<voip::Account>> keep_accounts_;
    std::vector<std::string> registration_failures_;
    std::atomic<bool> registered_{false};
};
