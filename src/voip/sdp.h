#pragma once

// The SDP of a call: our offer, and what we take from the far end's answer.
// Plain C++.
//
// The answer is read by a function of its text alone, not by libre's
// sdp_decode: that one matches an answer against an sdp_session holding our
// own offer, and needs the SIP thread's loop state for it. A 183's SDP, a
// 200's, the tests and the fuzzer all read the same text the same way here,
// and only the first audio stream matters to us.

#include <cstdint>
#include <string>
#include <string_view>

namespace voip::detail {

struct RemoteMedia {
    std::string ip;
    uint16_t port = 0;
    int pt = -1;            // 0 PCMU or 8 PCMA
    std::string codec;
};

std::string make_sdp_offer(const std::string& ip, uint16_t port, uint64_t session_id);

// Reads the first audio stream of an SDP answer; false with a reason when
// it offers nothing we can send and receive.
bool parse_sdp_answer(std::string_view sdp, RemoteMedia& remote, std::string& why);

} // namespace voip::detail
