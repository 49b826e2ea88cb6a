#pragma once

#include "data/account_record.h"

#include <memory>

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
};
