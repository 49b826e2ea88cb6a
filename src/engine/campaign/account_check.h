#pragma once

#include "data/account_record.h"
#include "engine/campaign/start_refusal.h"

#include <optional>

// Start's check of the lines: at least one account, each with all four
// fields, before anything is asked or opened, so the operator learns it
// from a box rather than from a failed registration in the log.
std::optional<StartRefusal> check_accounts(const AccountList& accounts);
