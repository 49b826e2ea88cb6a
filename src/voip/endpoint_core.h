#pragma once

// Internals shared by the layer's source files. Plain C++: libre types are
// only named, never defined, here.

#include "voip/endpoint.h"
#include "voip/invite_pacer.h"
#include "voip/media_clock.h"
#include "voip/rtp_port_range.h"
#include "voip/sip_intake.h"
#include "voip/sip_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sip;
struct sipsess_sock;
struct dnsc;
struct sip_msg;

namespace voip::detail {

class CallCore;
class AccountCore;

// What an endpoint is while it runs. Fields marked "loop" are touched only
// on the SIP thread.
struct Core {
    EpConfig config;
    TransportConfig transport;
    std::unique_ptr<SipThread> thread;
    std::atomic<bool> running{false};
    std::atomic<int> next_id{0};

    struct sip* sip = nullptr;                  // loop
    struct sipsess_sock* sock = nullptr;        // loop
    struct dnsc* dnsc = nullptr;                // loop
    bool bound = false;                         // loop
    std::unique_ptr<SipIntake> sip_intake;      // loop, once bound
    std::vector<std::shared_ptr<CallCore>> calls;       // loop: calls alive in the stack
    std::vector<std::shared_ptr<CallCore>> cancelling;  // loop: calls whose CANCEL is not settled
    std::vector<std::shared_ptr<AccountCore>> accounts;  // loop
    std::unique_ptr<MediaClock> media_clock;                   // loop, made by the first call
    std::unique_ptr<RtpPortRange> rtp_ports;                   // loop, made by the first call
    std::unique_ptr<InvitePacer> invite_pacer;                 // loop, made by the first call

    // What calls share, made when the first one is placed. Loop thread.
    void prepare_calls();

    // Binds the UDP transport, once, to the local address used towards
    // `host` (unless an address was configured), and enlarges its receive
    // buffer. Loop thread; throws Error.
    void bind_transport(const std::string& host);
    std::string local_ip() const;
    std::string sip_address() const;

    // Wakes threads waiting in libHandleEvents.
    void signal_event();
    unsigned wait_event(unsigned msec);

    // Runs `task` on the SIP thread and waits; throws Error when the endpoint is gone.
    void run(SipThread::Task task) const;

private:
    mutable std::mutex address_mutex_;
    std::string local_ip_;
    uint16_t sip_port_ = 0;

    std::mutex event_mutex_;
    std::condition_variable event_cv_;
    uint64_t events_ = 0;
};

} // namespace voip::detail
