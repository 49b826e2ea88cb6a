#include "voip/endpoint.h"

#include "voip/call_core.h"
#include "voip/endpoint_core.h"
#include "voip/account_core.h"
#include "voip/sip_receive_buffer.h"

#include <re.h>
#define DEBUG_MODULE "voip"
#define DEBUG_LEVEL 3
#include <re_dbg.h>

#include "voip/socket_api.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace voip {

namespace {

std::mutex instance_mutex;
Endpoint* instance_ptr = nullptr;   // the pjsua2-style singleton
// Trivially destructible on purpose: MinGW-w64 frees a thread's emulated TLS
// before it runs the destructors of its thread_local objects, so a
// std::string here wrote into freed heap memory each time a calling thread
// ended (a corrupted heap, and a crash later in any allocation).
thread_local std::array<char, 64> thread_name{};

// How long shutdown lets CANCEL, BYE and un-REGISTER transactions finish.
constexpr unsigned kShutdownGraceMs = 400;

std::string errno_text(int err)
{
    return std::strerror(err);
}

bool is_ip_literal(const std::string& host)
{
    in_addr a4{};
    in6_addr a6{};
    return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// The address this host sends from towards `host`: connecting a UDP socket
// sends nothing but makes the kernel choose the route.
std::string source_address_towards(const std::string& host)
{
    addrinfo hints{};
    // IPv4 only, which is why a sockaddr_in is enough for the local address below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), "5060", &hints, &found);
    if (rc != 0 || !found)
        throw Error(EHOSTUNREACH, "transport", "cannot resolve " + host + ": " + gai_strerror(rc));
    std::string result;
    int fd = detail::open_udp_socket();
    if (fd >= 0) {
        if (::connect(fd, found->ai_addr, static_cast<socklen_t>(found->ai_addrlen)) == 0) {
            sockaddr_in local{};
            socklen_t len = sizeof(local);
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
                result = text;
            }
        }
        detail::close_socket(fd);
    }
    freeaddrinfo(found);
    // A failed socket, connect or getsockname leaves the text empty, so all three end here as "no
    // route".
    if (result.empty() || result == "0.0.0.0")
        throw Error(ENETUNREACH, "transport", "no route to " + host);
    return result;
}

void connect_handler(const struct sip_msg* msg, void* arg)
{
    // Incoming calls are not taken.
    auto* core = static_cast<detail::Core*>(arg);
    sip_treply(nullptr, core->sip, msg, 486, "Busy Here");
}

void setup_dns(detail::Core& core)
{
    struct sa servers[4];
    uint32_t count = 4;
    char domain[128] = {};
    if (dns_srv_get(domain, sizeof(domain), servers, &count) == 0 && count > 0)
        dnsc_alloc(&core.dnsc, nullptr, servers, count);
    // Without a resolver the servers must be given as IP addresses.
}

} // namespace

namespace detail {

void Core::bind_transport(const std::string& host)
{
    if (bound)
        return;
    std::string ip = transport.boundAddress;
    if (ip.empty())
        ip = source_address_towards(host);
    struct sa laddr;
    int err = sa_set_str(&laddr, ip.c_str(), static_cast<uint16_t>(transport.port));
    if (err)
        throw Error(err, "transport", "bad local address " + ip);
    err = sip_transp_add(sip, SIP_TRANSP_UDP, &laddr);
    if (err)
        throw Error(err, "transport", "cannot open the SIP port on " + ip + ": " + errno_text(err));
    struct sa bound_addr;
    err = sip_transp_laddr(sip, &bound_addr, SIP_TRANSP_UDP, nullptr);
    if (err)
        throw Error(err, "transport", "no local SIP address");
    enlarge_sip_receive_buffer(ip, sa_port(&bound_addr));
    sip_intake = std::make_unique<SipIntake>(sip, ip, sa_port(&bound_addr));
    sip_intake->on_response([this](const struct sip_msg* msg) {
        if (std::any_of(calls.begin(), calls.end(), [msg](const auto& call) { return call->forked_answer(msg); }))
            return true;
        const auto waiting = cancelling;   // a settled CANCEL leaves the list
        for (const auto& call : waiting)
            call->cancel_response(msg);
        return false;
    });
    std::lock_guard lock(address_mutex_);
    local_ip_ = ip;
    sip_port_ = sa_port(&bound_addr);
    bound = true;
}

// Each object is made only if absent, so calling this for every call is cheap and keeps the ports
// and pacing already in use. The settings are therefore read once, when the object is made.
void Core::prepare_calls()
{
    if (!media_clock)
        media_clock = std::make_unique<MediaClock>();
    if (!rtp_ports) {
        const MediaConfig& media = config.medConfig;
        const unsigned first = media.rtpStartPort ? media.rtpStartPort : 4000;
        // Start 4000 with range 100 gives the bounds 4000 and 4100; the defaults, 4000 and 0, give
        // 4000 and 65534.
        rtp_ports = std::make_unique<RtpPortRange>(first, media.rtpPortRange ? first + media.rtpPortRange : 65534);
    }
    if (!invite_pacer)
        invite_pacer = std::make_unique<InvitePacer>(std::chrono::milliseconds(config.uaConfig.inviteIntervalMsec),
                                                     config.uaConfig.maxPendingInvites);
}

std::string Core::local_ip() const
{
    std::lock_guard lock(address_mutex_);
    return local_ip_;
}

std::string Core::sip_address() const
{
    std::lock_guard lock(address_mutex_);
    if (local_ip_.empty())
        return {};
    return local_ip_ + ":" + std::to_string(sip_port_);
}

void Core::signal_event()
{
    {
        std::lock_guard lock(event_mutex_);
        ++events_;
    }
    // Notified after the lock is released, so that a woken thread does not at once block on it.
    event_cv_.notify_all();
}

unsigned Core::wait_event(unsigned msec)
{
    // Nothing to wait for: the stack runs on its own thread, so there is no
    // work for the caller, and every worker's poll would meet on this lock.
    if (msec == 0)
        return 0;
    std::unique_lock lock(event_mutex_);
    // Each waiter compares the counter with its own starting value, so one event wakes all of them
    // and a spurious wake-up is ignored. If the count goes from 7 to 9 before this thread has the
    // lock back, it returns 2; on a time-out without events, 0.
    const uint64_t start = events_;
    if (msec > 0)
        event_cv_.wait_for(lock, std::chrono::milliseconds(msec), [&] { return events_ != start; });
    return static_cast<unsigned>(events_ - start);
}

void Core::run(SipThread::Task task) const
{
    if (!running || !thread)
        throw Error(ESHUTDOWN, "endpoint", "the endpoint is not running");
    thread->run(std::move(task));
}

} // namespace detail

Endpoint::Endpoint()
{
    std::lock_guard lock(instance_mutex);
    // Throwing here leaves the first endpoint registered: the destructor does not run for an
    // object whose constructor threw.
    if (instance_ptr)
        throw Error(EEXIST, "Endpoint", "an endpoint already exists");
    instance_ptr = this;
}

Endpoint::~Endpoint()
{
    try {
        libDestroy();
    } catch (const Error&) {
        // The SIP thread did not answer; it is left behind rather than
        // blocking the destruction.
    }
    std::lock_guard lock(instance_mutex);
    if (instance_ptr == this)
        instance_ptr = nullptr;
}

// The lock covers the lookup only; the endpoint must outlive every use of the returned reference.
Endpoint& Endpoint::instance()
{
    std::lock_guard lock(instance_mutex);
    if (!instance_ptr)
        throw Error(ENOENT, "Endpoint::instance", "no endpoint exists");
    return *instance_ptr;
}

void Endpoint::libCreate()
{
    if (created_)
        throw Error(EALREADY, "libCreate", "already created");
    if (core_ && core_->running)
        throw Error(EALREADY, "libCreate", "destroy the running library first");
    // Each life of the library gets a fresh Core. Objects still holding the previous one keep it
    // alive, stopped, beside the new one.
    core_ = std::make_shared<detail::Core>();
    created_ = true;
}

void Endpoint::libInit(const EpConfig& config)
{
    if (!created_)
        throw Error(EINVAL, "libInit", "libCreate first");
    config_ = config;
    core_->config = config;
    initialised_ = true;
}

TransportId Endpoint::transportCreate(pjsip_transport_type_e type, const TransportConfig& config)
{
    if (!initialised_)
        throw Error(EINVAL, "transportCreate", "libInit first");
    if (type != PJSIP_TRANSPORT_UDP)
        throw Error(EPROTONOSUPPORT, "transportCreate", "only UDP is supported");
    if (transport_)
        throw Error(EALREADY, "transportCreate", "the endpoint has its UDP transport already");
    if (!config.boundAddress.empty() && !is_ip_literal(config.boundAddress))
        throw Error(EINVAL, "transportCreate", "boundAddress must be an IP address");
    core_->transport = config;
    transport_ = true;
    return 0;
}

void Endpoint::libStart()
{
    if (!initialised_)
        throw Error(EINVAL, "libStart", "libInit first");
    if (core_->running)
        throw Error(EALREADY, "libStart", "already started");
    detail::Core* core = core_.get();
    auto setup = [core, this] {
        // libre's own diagnostics go to standard error at the level asked
        // for; set after libre_init, which resets them.
        const unsigned level = config_.logConfig.level;
        const intptr_t limit = level == 0 ? -1 : level == 1 ? DBG_ERR : level == 2 ? DBG_WARNING : DBG_INFO;
        dbg_init(static_cast<int>(std::max<intptr_t>(limit, 0)), DBG_NONE);
        // The level is carried in the handler's argument: no global to keep.
        dbg_handler_set([](int msg_level, const char* p, size_t len, void* arg) {
            if (msg_level <= static_cast<int>(reinterpret_cast<intptr_t>(arg)))
                std::fwrite(p, 1, len, stderr);
        }, reinterpret_cast<void*>(limit));
        int err = sip_alloc(&core->sip, nullptr, 32, 32, 32, config_.uaConfig.userAgent.c_str(), nullptr, nullptr);
        if (err)
            throw Error(err, "libStart", "cannot create the SIP stack: " + errno_text(err));
        err = sipsess_listen(&core->sock, core->sip, 32, connect_handler, core);
        if (err) {
            core->sip = static_cast<struct sip*>(mem_deref(core->sip));
            throw Error(err, "libStart", "cannot create the session listener: " + errno_text(err));
        }
        setup_dns(*core);
        if (transport_ && !core->transport.boundAddress.empty()) {
            try {
                core->bind_transport(core->transport.boundAddress);
            } catch (...) {
                core->sip_intake.reset();
                core->sock = static_cast<struct sipsess_sock*>(mem_deref(core->sock));
                core->sip = static_cast<struct sip*>(mem_deref(core->sip));
                core->dnsc = static_cast<struct dnsc*>(mem_deref(core->dnsc));
                throw;
            }
        }
    };
    auto teardown = [core] {
        // Sessions whose release could no longer be queued are freed here.
        auto calls = core->calls;
        for (auto& call : calls)
            call->release();
        core->sock = static_cast<struct sipsess_sock*>(mem_deref(core->sock));
        core->sip_intake.reset();
        for (auto& account : core->accounts)
            account->release();   // an un-REGISTER still unanswered is given up
        if (core->sip)
            sip_close(core->sip, true);
        core->sip = static_cast<struct sip*>(mem_deref(core->sip));
        core->dnsc = static_cast<struct dnsc*>(mem_deref(core->dnsc));
        for (auto& call : std::vector(core->cancelling))
            call->cancel_abandon();
        core->calls.clear();
        core->accounts.clear();
        core->invite_pacer.reset();
        core->media_clock.reset();
    };
    core_->thread = std::make_unique<detail::SipThread>(setup, teardown);
    core_->running = true;
}

void Endpoint::libRegisterThread(const std::string& name)
{
    if (!core_ || !core_->running)
        throw Error(ESHUTDOWN, "libRegisterThread", "the SIP library is not running");
    const std::size_t length = std::min(name.size(), thread_name.size() - 1);
    std::copy_n(name.data(), length, thread_name.data());
    thread_name[length] = '\0';
}

bool Endpoint::libIsThreadRegistered() const
{
    return core_ && core_->running && thread_name[0] != '\0';
}

unsigned Endpoint::libHandleEvents(unsigned msecTimeout)
{
    if (!core_ || !core_->running)
        throw Error(ESHUTDOWN, "libHandleEvents", "the SIP library is not running");
    return core_->wait_event(msecTimeout);
}

std::string Endpoint::sipAddress() const
{
    return core_ ? core_->sip_address() : std::string();
}

void Endpoint::hangupAllCalls()
{
    if (!core_ || !core_->thread || !core_->running)
        return;
    detail::Core* c = core_.get();
    core_->run([c] {
        // A copy, because hanging up may take a call out of the list during the loop; its
        // shared_ptrs also keep each call alive until the loop is done.
        auto calls = c->calls;
        for (auto& call : calls)
            call->hangup();
    });
}

void Endpoint::libDestroy()
{
    // The core and its thread object stay until the endpoint itself goes:
    // workers may still read them; the stopped thread refuses their work.
    if (!core_ || !core_->thread || !core_->running)
        return;
    std::shared_ptr<detail::Core> core = core_;
    core->running = false;
    {
        detail::Core* c = core.get();
        core->thread->stop([c] {
            const bool busy = !c->calls.empty() || !c->accounts.empty();
            // The cores stay listed until teardown: libre may still call
            // them (credentials for BYE or un-REGISTER) until the stack is freed.
            auto calls = c->calls;
            for (auto& call : calls)
                call->hangup();
            for (auto& account : c->accounts)
                account->stop();
            c->sock = static_cast<struct sipsess_sock*>(mem_deref(c->sock));
            if (!busy) {
                re_cancel();
                return;
            }
            // Let CANCEL, BYE and un-REGISTER go out and be answered, bounded.
            auto* grace = new tmr;
            tmr_init(grace);
            tmr_start(grace, kShutdownGraceMs, [](void* arg) {
                delete static_cast<struct tmr*>(arg);
                re_cancel();
            }, grace);
        });
    }
    core->signal_event();
    created_ = initialised_ = transport_ = false;
}

} // namespace voip
