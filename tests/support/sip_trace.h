#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

// SIP messages read back from a sipp message trace (-trace_msg), to check
// what our side sent: headers, parameters, digests.
struct SipMessage {
    bool received = false;  // by sipp, i.e. sent by our side
    std::string text;       // start line, headers, blank line, body

    std::string start_line() const;
    // Request method, or empty for a response.
    std::string method() const;
    // Status code, or 0 for a request.
    int status() const;
    // Value of the first header of that name (case-insensitive), trimmed;
    // empty when absent.
    std::string header(std::string_view name) const;
    std::string body() const;
};

std::vector<SipMessage> parse_sipp_trace(const std::string& trace);

// Requests of `method` that sipp received, in order.
std::vector<SipMessage> received_requests(const std::string& trace, std::string_view method);

// Whether the request's Authorization or Proxy-Authorization digest
// (MD5, with or without qop=auth) was made with `password`.
testing::AssertionResult digest_valid(const SipMessage& request, std::string_view password);
