#pragma once

// Internals shared by the layer's source files. Plain C++: libre types are
// only named, never defined, here.

#include "voip/account.h"
#include "voip/endpoint.h"
#include "voip/invite_pacer.h"
#include "voip/media_session.h"
#include "voip/registration.h"
#include "voip/rtp_port_range.h"
#include "voip/sip_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

struct sip;
struct sipsess_sock;
struct dnsc;
struct sip_msg;

namespace voip::detail {

class CallCore;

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
    std::vector<std::shared_ptr<CallCore>> calls;       // loop: calls alive in the stack
    std::vector<std::shared_ptr<class AccountCore>> accounts;  // loop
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

class AccountCore {
public:
    AccountCore(std::shared_ptr<Core> core, AccountConfig config, int id);

    void start();       // loop
    void stop();        // loop: unregisters (Expires 0); no refresh after it
    void renew();       // loop: refreshes the binding in place at once
    void release();     // loop: drops the registration without a word, before the stack goes

    AccountInfo info() const;
    bool wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline, std::stop_token stop) const;
    const AccountConfig& config() const { return config_; }
    const std::string& user() const { return user_; }
    const std::shared_ptr<Core>& core() const { return core_; }
    int id() const { return id_; }

    // The credentials for `realm`, as libre's digest callback wants them
    // (copies it frees); EAUTH when the account has none.
    int credentials(char** username, char** password, const char* realm) const;

    // A request (a REGISTER attempt, a call) answers at most this many
    // challenges: see Registration.
    static constexpr int kMaxChallenges = Registration::kMaxChallenges;

private:
    static int register_auth(char** username, char** password, const char* realm, void* arg);
    void set_state(bool active, int status, std::string text);

    std::shared_ptr<Core> core_;
    AccountConfig config_;
    std::string user_;
    int id_;
    std::unique_ptr<Registration> registration_;  // loop

    mutable std::mutex mutex_;
    mutable std::condition_variable_any change_;
    AccountInfo info_;
};

// Splits "sip:user@host:port;params" into its user and host:port.
struct SipUriParts {
    std::string user;
    std::string host;
    uint16_t port = 0;
};
bool parse_sip_uri(const std::string& uri, SipUriParts& parts);

} // namespace voip::detail
