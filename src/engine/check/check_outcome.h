#pragma once

#include "data/check_result.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>

// What a check of one number can come to, from judge() to the worker: one
// type per outcome, held in a variant, so that a new outcome is one type
// here and the std::visit calls the compiler then names.
namespace check {

// A fact about the number: what its row says.
struct Verdict {
    std::string status;
    SipCode sip_code;
    std::string reason;
    std::optional<std::string> voice;     // absent only after a fault of ours
    double duration = 0.0;
};

// The path failed: the attempt tells nothing about the number, which is
// tried again later.
struct PathFailure {
    std::string cause;                    // "SIP: 503", "SIP: 503 (Q.850 34)", "応答なし", ...
    std::optional<int> code;              // the status code, when one came
    std::chrono::seconds retry_after{0};  // what the server asked for
};

// Our side lost what the far end said (its recording could not be
// written): no verdict, and the path is not to blame.
struct OwnFault {
    std::string cause;
    std::optional<int> code;              // the status code, when one came
};

// A 403 before the line's registration was confirmed: renew it and try the
// number once more.
struct RenewRegistration {
    std::string cause;
    int code = 403;
};

// The number was never placed (no registration, no line, a checker that
// could not be made); `why` says so.
struct NotChecked {
    std::string why;
};

// What judge() makes of one attempt.
using Judgement = std::variant<Verdict, PathFailure, OwnFault, RenewRegistration>;

// What one check of a number gives its worker; the checker itself settles a
// RenewRegistration by trying once more.
using Outcome = std::variant<Verdict, PathFailure, OwnFault, NotChecked>;

// For std::visit: one lambda per alternative, and the compiler names any
// alternative left out.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace check
