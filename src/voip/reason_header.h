#pragma once

#include <optional>
#include <string>
#include <string_view>

struct sip_msg;

namespace voip {

// What the telephone network said about a call's end, as a gateway passes
// it on in a Reason header (RFC 3326): an ISUP cause of Q.850.
struct Q850Reason {
    int cause = 0;          // 1-127
    std::string text;       // as sent, unquoted; empty when none was sent
};

// The first Q.850 reason of one Reason header value, which may list
// several (`SIP;cause=480, Q.850;cause=20;text="Subscriber absent"`).
// Values of other protocols are skipped; a value that breaks the grammar
// ends the search, as does a Q.850 value without a cause in 1-127.
std::optional<Q850Reason> parse_q850_reason(std::string_view value);

// The first Q.850 reason among all Reason headers of a message.
std::optional<Q850Reason> q850_reason_of(const struct sip_msg& msg);

} // namespace voip
