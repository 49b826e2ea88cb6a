#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// (Linux only.) A SIP peer on 127.0.0.1 driven line by line from a test: it receives
// requests and sends whatever the test writes, however hostile (messages
// near 64 KB, a Content-Length that lies, two answers with different tags).
// Where SIPp's scenarios cannot say it, this can. Requests are kept in
// arrival order; nothing is answered unless the test answers it.
class ScriptPeer {
public:
    ScriptPeer();
    ~ScriptPeer();
    ScriptPeer(const ScriptPeer&) = delete;
    ScriptPeer& operator=(const ScriptPeer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:PORT", and a URI there.
    std::string address() const;
    std::string uri(const std::string& user) const;

    struct Message {
        std::string text;
        std::string from;      // "ip:port" it came from
        std::string method;    // empty for a response
        int status = 0;        // 0 for a request
        std::string header(const std::string& name) const;   // first value, or empty
    };

    // The next message with this method ("INVITE", "ACK", "BYE", "CANCEL",
    // "REGISTER"), or any message for "", within `limit`.
    std::optional<Message> wait_for(const std::string& method, std::chrono::milliseconds limit);
    // Every message received so far, in order.
    const std::vector<Message>& received() const { return received_; }

    // A response to `request`: its Via, From, Call-ID and CSeq, its To with
    // `to_tag` added (none when empty), then `extra` header lines (each
    // ending in CRLF) and `body` with its Content-Length (`content_length`
    // when set, to lie about it).
    std::string response(const Message& request, int status, const std::string& reason,
                                const std::string& to_tag, const std::string& extra = {},
                                const std::string& body = {}, std::optional<size_t> content_length = {}) const;
    bool send(const std::string& text, const std::string& to);
    bool reply(const Message& request, const std::string& text) { return send(text, request.from); }

private:
    void drain(std::chrono::milliseconds wait);

    int fd_ = -1;
    int port_ = 0;
    std::vector<Message> received_;
    size_t taken_ = 0;   // wait_for has looked at the ones before this
};
