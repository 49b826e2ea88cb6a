/*
 * Cuts a SIPp message trace into SipMessage values and checks the digest credentials in them.
 * parse_sipp_trace() splits at the separator lines and notes each direction; received_requests()
 * filters its result by method. The SipMessage accessors parse the stored text anew on each call,
 * and digest_valid() uses them to recompute the response from a known password.
 */
#include "sip_trace.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include <re.h>

namespace {

// Every traced message begins with this line, then a line telling the
// direction and size, then a blank line.
constexpr std::string_view kSeparator = "----------------------------------------------- ";

std::string trim(std::string_view text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// key=value and key="value" pairs of a digest header value.
std::map<std::string, std::string> digest_params(std::string_view value)
{
    std::map<std::string, std::string> params;
    // Without a space there are no parameters, and the map stays empty.
    size_t at = value.find(' ');  // past "Digest"
    while (at != std::string_view::npos && at < value.size()) {
        size_t eq = value.find('=', at);
        if (eq == std::string_view::npos)
            break;
        std::string key = trim(value.substr(at, eq - at));
        if (!key.empty() && key.front() == ',')
            key = trim(key.substr(1));
        std::string val;
        size_t next;
        if (eq + 1 < value.size() && value[eq + 1] == '"') {
            size_t close = value.find('"', eq + 2);
            val = std::string(value.substr(eq + 2, close - eq - 2));
            // The search for the comma starts at the closing quote, so one inside the quotes does
            // not split the value: qop="auth,auth-int" stays whole. With no closing quote the rest
            // of the text is the value and the loop ends.
            next = close == std::string_view::npos ? close : value.find(',', close);
        } else {
            next = value.find(',', eq);
            val = trim(value.substr(eq + 1, next == std::string_view::npos ? std::string_view::npos : next - eq - 1));
        }
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        params[key] = val;
        at = next == std::string_view::npos ? next : next + 1;
    }
    return params;
}

std::string md5_hex(const std::string& text)
{
    uint8_t digest[16];
    md5(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
    // 32 digits and a terminator: each snprintf writes two digits and a null, which the next one
    // overwrites.
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 32);
}

}  // namespace

std::string SipMessage::start_line() const
{
    return trim(std::string_view(text).substr(0, text.find('\n')));
}

std::string SipMessage::method() const
{
    std::string line = start_line();
    // A response starts with the version where a request has its method, so it yields an empty
    // string.
    if (line.rfind("SIP/2.0", 0) == 0)
        return {};
    return line.substr(0, line.find(' '));
}

int SipMessage::status() const
{
    std::string line = start_line();
    if (line.rfind("SIP/2.0 ", 0) != 0)
        return 0;
    // Skips the eight characters of "SIP/2.0 "; atoi stops at the next space, so "SIP/2.0 403
    // Forbidden" gives 403.
    return std::atoi(line.c_str() + 8);
}

std::string SipMessage::header(std::string_view name) const
{
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // start line
    while (std::getline(lines, line)) {
        std::string_view view = line;
        // The first blank line ends the headers, so body lines with a colon, such as SDP
        // attributes, are not searched. Trimming also removes the carriage return that getline
        // leaves.
        if (trim(view).empty())
            break;
        size_t colon = view.find(':');
        if (colon != std::string_view::npos && iequals(trim(view.substr(0, colon)), name))
            return trim(view.substr(colon + 1));
    }
    return {};
}

std::string SipMessage::body() const
{
    size_t end = text.find("\n\n");
    size_t crlf = text.find("\r\n\r\n");
    // The earlier of the two blank-line forms ends the headers. A bare double newline inside the
    // body of a CRLF message is therefore not taken for the end.
    if (crlf != std::string::npos && (end == std::string::npos || crlf < end))
        return text.substr(crlf + 4);
    return end == std::string::npos ? std::string() : text.substr(end + 2);
}

std::vector<SipMessage> parse_sipp_trace(const std::string& trace)
{
    std::vector<SipMessage> messages;
    size_t at = trace.find(kSeparator);
    while (at != std::string::npos) {
        size_t next = trace.find(kSeparator, at + kSeparator.size());
        std::string_view chunk = std::string_view(trace).substr(at, next == std::string::npos ? std::string::npos : next - at);
        // Moved on before the checks below, so a chunk skipped by continue cannot be visited
        // twice.
        at = next;
        size_t direction = chunk.find('\n');
        // The first newline ends the separator line, so the direction text lies between it and
        // this blank line. A search from npos finds nothing, which makes the order of the checks
        // harmless.
        size_t blank = chunk.find("\n\n", direction);
        if (direction == std::string_view::npos || blank == std::string_view::npos)
            continue;
        SipMessage message;
        message.received = chunk.substr(direction, blank - direction).find("received") != std::string_view::npos;
        std::string text(chunk.substr(blank + 2));
        // Line ends before the next separator are dropped and a single newline put back. A message
        // without a body thus loses its closing blank line, and body() and header() both accept
        // that.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        message.text = text + "\n";
        messages.push_back(std::move(message));
    }
    return messages;
}

std::vector<SipMessage> received_requests(const std::string& trace, std::string_view method)
{
    std::vector<SipMessage> found;
    for (auto& message : parse_sipp_trace(trace))
        if (message.received && message.method() == method)
            found.push_back(std::move(message));
    return found;
}

// Realm, nonce and uri are taken from the request itself; the password alone comes from the test.
// A parameter that is absent counts as an empty string, so a missing response fails the
// comparison.
testing::AssertionResult digest_valid(const SipMessage& request, std::string_view password)
{
    std::string value = request.header("Proxy-Authorization");
    if (value.empty())
        value = request.header("Authorization");
    if (value.rfind("Digest", 0) != 0)
        return testing::AssertionFailure() << "no digest in " << request.start_line();
    auto p = digest_params(value);
    std::string ha1 = md5_hex(p["username"] + ":" + p["realm"] + ":" + std::string(password));
    std::string ha2 = md5_hex(request.method() + ":" + p["uri"]);
    // With qop the nonce count and client nonce enter the hash too; without it the shorter form
    // applies. count() has to come before p["qop"], since operator[] would insert the key.
    std::string expected = p.count("qop")
        ? md5_hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] + ":" + ha2)
        : md5_hex(ha1 + ":" + p["nonce"] + ":" + ha2);
    if (expected.empty() || !iequals(expected, p["response"]))
        return testing::AssertionFailure() << "digest response " << p["response"] << ", expected " << expected
                                           << " for user " << p["username"] << " in realm " << p["realm"];
    return testing::AssertionSuccess() << "digest of " << p["username"] << " matches";
}
