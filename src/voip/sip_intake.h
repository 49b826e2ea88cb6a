#pragma once

// What the SIP socket takes in: datagrams read whole up to 65,535 bytes,
// and a message shorter than its Content-Length refused. Loop thread only.
// Plain C++.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct sip;
struct sip_lsnr;
struct sip_msg;
struct udp_helper;
struct udp_sock;
struct sa;
struct mbuf;

namespace voip::detail {

// libre 1.1.0 reads 8,192 bytes per datagram on the UDP socket that
// sip_transp_add makes, cuts what is longer and uses it whatever its
// Content-Length says, and does not hand that socket out. The intake sends
// one small response of its own to the transport's address; libre passes
// it to the listeners with the socket it came in on, and from then on the
// socket reads 65,535 bytes (RFC 3261 §18.1.1) and every datagram passes
// our check before libre decodes it. Made once the transport is bound,
// before any request leaves, so our response is the first datagram read.
class SipIntake {
public:
    static constexpr size_t kMaxMessage = 65535;

    SipIntake(struct sip* sip, const std::string& ip, uint16_t port);
    ~SipIntake();
    SipIntake(const SipIntake&) = delete;
    SipIntake& operator=(const SipIntake&) = delete;

    // Sees every response before libre does; true when it took it, and
    // libre then never sees it (a forked answer: libre would acknowledge the
    // call's own dialog instead). It also shows what becomes of a CANCEL,
    // whose answers libre keeps to itself.
    using ResponseFilter = std::function<bool(const struct sip_msg* msg)>;
    void on_response(ResponseFilter filter) { responses_ = std::move(filter); }

    // The socket was found and the check is in place.
    bool active() const { return helper_ != nullptr; }

private:
    static bool heard(const struct sip_msg* msg, void* arg);
    static bool datagram(struct sa* src, struct mbuf* mb, void* arg);

    std::string token_;
    ResponseFilter responses_;
    struct sip_lsnr* listener_ = nullptr;
    struct udp_helper* helper_ = nullptr;
    struct udp_sock* socket_ = nullptr;
};

} // namespace voip::detail
