/*
 * Finds the UDP socket behind a SIP transport by sending it a response with a random Call-ID and
 * waiting for that response to come back through a listener. When it does, a helper is put on the
 * socket and its read size is raised. From then on each datagram is measured, cut to its message
 * or dropped, and responses are offered to the filter before libre gets them. If any step fails,
 * the helper stays unset and libre works as it did before.
 */
#include "voip/sip_intake.h"

#include "voip/sip_message_length.h"
#include "voip/socket_api.h"

#include <re.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace voip::detail {

namespace {

// Before libre's own receive handler; any layer above 0 would do.
constexpr int kHelperLayer = 0;

} // namespace

SipIntake::SipIntake(struct sip* sip, const std::string& ip, uint16_t port)
{
    std::random_device random;
    token_ = "brenvik-intake-" + std::to_string(random()) + "-" + std::to_string(random());
    // The false asks for responses, not requests. The listener must be in place before the message
    // is sent.
    if (sip_listen(&listener_, sip, false, &SipIntake::heard, this))
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1)
        return;
    const int fd = open_udp_socket();
    if (fd < 0)
        return;
    // A response no transaction waits for: libre hands it to the listeners.
    const std::string message = "SIP/2.0 200 OK\r\n"
                                "Via: SIP/2.0/UDP " + ip + ":9;branch=z9hG4bK" + token_ + "\r\n"
                                "From: <sip:intake@" + ip + ">;tag=1\r\n"
                                "To: <sip:intake@" + ip + ">;tag=2\r\n"
                                "Call-ID: " + token_ + "\r\n"
                                "CSeq: 1 OPTIONS\r\n"
                                "Content-Length: 0\r\n\r\n";
    if (::sendto(fd, message.data(), static_cast<int>(message.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof(to)) < 0)
        std::fprintf(stderr, "[voip] the SIP socket cannot be reached for its intake check: messages over 8 KB "
                             "will be cut\n");
    // The datagram is already with the system, so closing the sending socket does not take it
    // back.
    close_socket(fd);
}

SipIntake::~SipIntake()
{
    // The helper goes first, while our reference still keeps its socket alive.
    mem_deref(helper_);
    mem_deref(listener_);
    mem_deref(socket_);
}

bool SipIntake::heard(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<SipIntake*>(arg);
    // Other responses go on to the next listener. The transport must be UDP for the cast below to
    // hold.
    if (self->helper_ || pl_strcmp(&msg->callid, self->token_.c_str()) != 0 || msg->tp != SIP_TRANSP_UDP || !msg->sock)
        return false;
    auto* sock = static_cast<struct udp_sock*>(msg->sock);
    if (udp_register_helper(&self->helper_, sock, kHelperLayer, nullptr, &SipIntake::datagram, self) == 0) {
        // Our own reference, given back in the destructor.
        self->socket_ = static_cast<struct udp_sock*>(mem_ref(sock));
        udp_rxsz_set(sock, kMaxMessage);
    }
    return true;
}

bool SipIntake::datagram(struct sa* src, struct mbuf* mb, void* arg)
{
    auto* self = static_cast<SipIntake*>(arg);
    const std::optional<size_t> length =
        sip_message_length({reinterpret_cast<const char*>(mbuf_buf(mb)), mbuf_get_left(mb)});
    if (!length) {
        re_fprintf(stderr, "[voip] a SIP message from %J is shorter than its Content-Length or has no end of "
                           "header (%zu bytes): refused\n", src, mbuf_get_left(mb));
        return true;    // handled: dropped
    }
    // Bytes after the body are hidden from libre by moving the end, as the length counts from the
    // current position.
    mb->end = mb->pos + *length;
    // Each read takes 64 KB; what stays with a message is its own size.
    if (mb->size > mb->end + 1024)
        mbuf_resize(mb, mb->end);
    static constexpr char kResponse[] = "SIP/2.0 ";
    // sizeof counts the closing zero, so the comparison takes one byte less.
    if (self->responses_ && mbuf_get_left(mb) > sizeof kResponse &&
        std::memcmp(mbuf_buf(mb), kResponse, sizeof kResponse - 1) == 0) {
        // Decoding moves the position; it is put back so that libre can read the same message from
        // its start.
        const size_t pos = mb->pos;
        struct sip_msg* msg = nullptr;
        const int err = sip_msg_decode(&msg, mb);
        mb->pos = pos;
        bool taken = false;
        // The message is released right after this call, so a filter that keeps it needs its own
        // reference.
        if (!err)
            taken = self->responses_(msg);
        mem_deref(msg);
        // False lets libre handle the response, also when it did not decode here.
        return taken;
    }
    return false;
}

} // namespace voip::detail
