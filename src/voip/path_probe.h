#pragma once

// A connected UDP socket beside an INVITE that hears what libre's
// unconnected SIP socket cannot: the ICMP error of a server that is gone.
// Loop thread only. Plain C++.

#include <functional>
#include <memory>
#include <string>

namespace voip::detail {

class PathProbe {
public:
    // Called once with the errno when the path is refused; the probe may be
    // destroyed from inside it.
    using Refused = std::function<void(int err)>;

    // Sends an RFC 5626 keep-alive (CRLF CRLF, which a SIP server ignores
    // but a closed port answers with ICMP) towards the URI's host at once
    // and again after 1 and 2 s. Null when no socket could be opened for it.
    static std::unique_ptr<PathProbe> open(const std::string& uri, Refused refused);
    ~PathProbe();
    PathProbe(const PathProbe&) = delete;
    PathProbe& operator=(const PathProbe&) = delete;

    // The loop has ended (the endpoint went first): the destructor then
    // closes the socket without telling the loop.
    void loop_gone() { loop_gone_ = true; }

    // ICMP port or host unreachable, as errno values.
    static bool refusal(int err);

private:
    PathProbe(int fd, Refused refused);
    static void readable(int flags, void* arg);
    static void again(void* arg);
    void refuse(int err);

    struct Timer;
    int fd_;
    Refused refused_;
    std::unique_ptr<Timer> timer_;
    int sent_ = 0;
    bool loop_gone_ = false;
};

} // namespace voip::detail
