/*
 * Speaks raw SIP text over one loopback UDP socket, with no thread of its own. The socket is read
 * only while wait_for runs: it has drain turn queued datagrams into messages at the end of
 * received_, then scans them from taken_ onwards. Answers start as text from response, which
 * copies headers out of a received message, and leave through send.
 */
#include "script_peer.h"

#ifndef _WIN32

#include "voip/socket_api.h"

#include <poll.h>

#include <algorithm>
#include <cctype>

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be as plain char.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

ScriptPeer::ScriptPeer()
{
    // Port 0 in the zeroed address lets the system choose, and getsockname reads the choice back.
    // port_ stays 0 when any step fails.
    fd_ = voip::detail::open_udp_socket();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
    // Asks for 2 MiB, since datagrams wait in the kernel between calls of wait_for.
    const int size = 1 << 21;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof(size));
}

ScriptPeer::~ScriptPeer()
{
    if (fd_ >= 0)
        voip::detail::close_socket(fd_);
}

std::string ScriptPeer::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::string ScriptPeer::uri(const std::string& user) const
{
    return "sip:" + user + "@" + address();
}

std::string ScriptPeer::Message::header(const std::string& name) const
{
    const std::string wanted = lower(name);
    // The search begins after the start line and ends at the blank line, so text in the body is
    // never taken for a header.
    size_t at = text.find("\r\n");
    while (at != std::string::npos) {
        at += 2;
        const size_t end = text.find("\r\n", at);
        if (end == at || end == std::string::npos)
            break;
        const std::string line = text.substr(at, end - at);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && lower(line.substr(0, colon)) == wanted) {
            size_t start = line.find_first_not_of(' ', colon + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
        at = end;
    }
    return {};
}

void ScriptPeer::drain(std::chrono::milliseconds wait)
{
    pollfd p{fd_, POLLIN, 0};
    int timeout = static_cast<int>(wait.count());
    // Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    std::string buffer(70000, '\0');
    while (::poll(&p, 1, timeout) > 0) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const auto got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (got <= 0)
            break;
        Message m;
        m.text.assign(buffer.data(), static_cast<size_t>(got));
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof(ip));
        m.from = std::string(ip) + ":" + std::to_string(ntohs(from.sin_port));
        const std::string first = m.text.substr(0, m.text.find("\r\n"));
        // The prefix is 8 characters long: "SIP/2.0 486 Busy Here" gives 486, while "BYE sip:..."
        // gives the method BYE.
        if (first.rfind("SIP/2.0 ", 0) == 0)
            m.status = std::atoi(first.c_str() + 8);
        else
            m.method = first.substr(0, first.find(' '));
        if (m.text.size() > 4)   // keep-alives are not messages
            received_.push_back(std::move(m));
        // Only the first poll waits; the later ones just collect what is already queued.
        timeout = 0;
    }
}

// Messages passed over are used up for later waits, though received() still has them. With ACK and
// BYE queued, waiting for BYE returns it and leaves taken_ at 2, so a later wait for ACK needs a
// new one.
std::optional<ScriptPeer::Message> ScriptPeer::wait_for(const std::string& method, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (; taken_ < received_.size(); ++taken_) {
            if (method.empty() || received_[taken_].method == method)
                return received_[taken_++];
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        // left is at least 1 ms here, so poll never gets a negative timeout, which would wait for
        // ever.
        drain(std::min(left, std::chrono::milliseconds(50)));
    }
}

std::string ScriptPeer::response(const Message& request, int status, const std::string& reason,
                                 const std::string& to_tag, const std::string& extra, const std::string& body,
                                 std::optional<size_t> content_length) const
{
    std::string to = request.header("To");
    // A To that already has a tag keeps it, as in requests inside a dialog.
    if (!to_tag.empty() && to.find(";tag=") == std::string::npos)
        to += ";tag=" + to_tag;
    std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
    text += "Via: " + request.header("Via") + "\r\n";
    text += "From: " + request.header("From") + "\r\n";
    text += "To: " + to + "\r\n";
    text += "Call-ID: " + request.header("Call-ID") + "\r\n";
    text += "CSeq: " + request.header("CSeq") + "\r\n";
    text += "Contact: <sip:far@" + address() + ">\r\n";
    text += extra;
    if (!body.empty())
        text += "Content-Type: application/sdp\r\n";
    text += "Content-Length: " + std::to_string(content_length.value_or(body.size())) + "\r\n\r\n";
    text += body;
    return text;
}

bool ScriptPeer::send(const std::string& text, const std::string& to)
{
    // `to` needs a numeric "ip:port"; std::stoi throws when no number follows the colon.
    const auto colon = to.rfind(':');
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(to.substr(colon + 1))));
    inet_pton(AF_INET, to.substr(0, colon).c_str(), &addr.sin_addr);
    return ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) ==
           static_cast<ssize_t>(text.size());
}

#endif
