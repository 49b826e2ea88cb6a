#pragma once

#include "data/account_record.h"
#include "engine/sip_line.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace voip {
class Endpoint;
class Account;
struct AccountInfo;
}

// Why a registration is not in force, as the operator reads it: the
// registrar's "{code} {text}", or empty when nothing came back (our own
// time-out, a transport error).
std::string registration_refusal(const voip::AccountInfo& info);

// The line registry: owns the process's SIP endpoint, registers account
// records as lines "LINE_{i}" and shuts everything down.
//
// start and stop run on the run thread while no worker runs; workers only
// call get_line, so the maps need no lock.
class SipManager {
public:
    // Starts the endpoint; a library failure reaches the caller (voip::Error).
    SipManager();
    ~SipManager();
    SipManager(const SipManager&) = delete;
    SipManager& operator=(const SipManager&) = delete;

    // One registration pass over `accounts`, which must outlive the lines.
    // True when every line in registered_lines is registered in time.
    bool start(const AccountList& accounts);
    std::shared_ptr<SipLine> get_line(const std::string& key) const;
    void stop();

    // Why the last start() failed, one line per account that did not
    // register: "{user}@{server}: {code} {text}", or no answer.
    std::vector<std::string> registration_failures;

    std::unique_ptr<voip::Endpoint> ep;
    std::map<std::string, std::shared_ptr<SipLine>> registered_lines;
    std::vector<std::shared_ptr<voip::Account>> keep_accounts;

private:
    void start_endpoint();
    void note_failures(const AccountList& accounts);
};
