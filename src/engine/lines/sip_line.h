#pragma once

#include "data/account_record.h"

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

namespace voip {
class Account;
class Call;
}

// One line: an account record, the SIP account registered for it and the
// call in progress on it.
class SipLine {
public:
    // The record of the list given to the registration pass (not a copy):
    // that list must outlive the line.
    const AccountRecord* account = nullptr;
    std::shared_ptr<voip::Account> pj_account;
    // Set and cleared by the number check; the registry never reads it.
    std::shared_ptr<voip::Call> current_call;

    // Why the registrar does not hold the line's registration now.
    struct Problem {
        enum class Kind { none, waiting, no_answer, refused, no_account };
        Kind kind = Kind::none;
        std::string refusal;   // refused: the registrar's "{code} {text}"; no_account: why
        // "", "登録の応答待ち", "応答なし", the refusal.
        std::string text() const;
    };

    // Whether the registrar holds the line's registration now.
    bool registered() const;
    // Why it does not; kind none while it does.
    Problem registration_problem() const;
    // The same for `line`, which may be null (its account was never made).
    static Problem registration_problem(const SipLine* line);

    // Registers the line anew and waits for the registrar's answer, at most
    // `limit` or until `stop` is asked to stop. True when it is in force.
    bool reregister(std::chrono::milliseconds limit, std::stop_token stop = {});
};
