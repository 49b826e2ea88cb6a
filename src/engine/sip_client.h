#pragma once

#include "data/account_record.h"
#include "data/check_result.h"
#include "engine/sip_checker.h"
#include "speech/speech_model.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class SettingsManager;
class SipManager;

// The runner's way to the lines: registers the accounts and checks a number
// on a given line with a new checker each time. Owns the line registry and
// the process's speech model.
class SipClient {
public:
    // Starts the SIP endpoint (a failure reaches the caller, voip::Error).
    explicit SipClient(speech::ModelLoader model_loader, CheckTiming timing = {});
    ~SipClient();
    SipClient(const SipClient&) = delete;
    SipClient& operator=(const SipClient&) = delete;

    // Registers every record as a line; `accounts` must outlive the lines.
    bool register_accounts(const AccountList& accounts);

    // Why the last register_accounts failed, one line per account.
    std::vector<std::string> registration_failures() const;

    // What a check of `number` on line `line_no` gave: its outcome, or
    // nothing, with why in `failure` (also traced). An entry that is no
    // telephone number is never dialled: its outcome is an ERROR row.
    struct Checked {
        std::optional<CheckOutcome> outcome;
        std::string failure;
    };
    Checked check(int line_no, const std::string& number, const SettingsManager* settings);

    // The verdict for `number` on line `line_no`, or nothing (why: in
    // `failure` when given, and as a trace line; a path failure gives no
    // verdict either).
    std::optional<CheckResult> call(int line_no, const std::string& number, const SettingsManager* settings,
                                    std::string* failure = nullptr);

    // Line "LINE_{line_no}", or null.
    std::shared_ptr<SipLine> line(int line_no) const;

    void disconnect();

    // Any thread: ends every call in progress at once (CANCEL or BYE), for
    // a program that must end now. The checks then end as their calls do.
    void hang_up_all();

    // Loaded at the first check; Start asks for it first so that a missing
    // model is refused before any number is handed out.
    speech::SharedModel& speech_model() { return speech; }

    std::unique_ptr<SipManager> manager;
    std::atomic<bool> registered{false};

private:
    // Held while the endpoint is made, replaced or destroyed.
    mutable std::mutex endpoint_lock;
    speech::SharedModel speech;
    CheckTiming timing;
};
