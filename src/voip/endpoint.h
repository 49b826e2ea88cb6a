#pragma once

#include "voip/error.h"

#include <memory>
#include <string>

namespace voip {

namespace detail { struct Core; }

enum pjsip_transport_type_e {
    PJSIP_TRANSPORT_UNSPECIFIED = 0,
    PJSIP_TRANSPORT_UDP = 1,
};

using TransportId = int;

struct LogConfig {
    // 0 nothing, 1 errors, 2 warnings, 3 and above: everything the stack says
    unsigned level = 5;
    unsigned consoleLevel = 4;
};

struct MediaConfig {
    unsigned clockRate = 8000;       // the line's rate, which recordings keep; fixed
    unsigned sndRecLatency = 100;    // kept for callers; no sound device here
    unsigned rtpStartPort = 4000;    // first RTP port tried
    unsigned rtpPortRange = 0;       // 0: up to 65535
};

struct UaConfig {
    std::string userAgent = "Brenvik";
    // Not in pjsua2: how fast call starts leave. A burst of INVITEs brings
    // a burst of 100s and 183s that the SIP socket must hold until the SIP
    // thread reads them, so INVITEs leave at least this far apart (0: no
    // gap) ...
    unsigned inviteIntervalMsec = 4;
    // ... and at most this many wait for their first response at once (0:
    // no bound); makeCall returns at once, the call shows CALLING meanwhile.
    unsigned maxPendingInvites = 32;
};

struct EpConfig {
    UaConfig uaConfig;
    LogConfig logConfig;
    MediaConfig medConfig;
};

struct TransportConfig {
    unsigned port = 0;          // 0: any free port
    // Local address to bind. Empty: chosen when the first account or call
    // names its server, as the address this host sends from towards it.
    std::string boundAddress;
};

// The SIP user agent of the process. Like pjsua2 there is at most one at a
// time: create it, libCreate, libInit, transportCreate, libStart; end with
// libDestroy (the destructor does it too).
//
// libre runs on one thread owned by the endpoint; every other method of the
// layer may be called from any thread.
class Endpoint {
public:
    Endpoint();
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // The endpoint that exists now; throws Error when there is none.
    static Endpoint& instance();

    void libCreate();
    void libInit(const EpConfig& config);
    TransportId transportCreate(pjsip_transport_type_e type, const TransportConfig& config);
    void libStart();

    // Records the calling thread's name for traces. Throws Error when the
    // library is not running (never created, or destroyed).
    void libRegisterThread(const std::string& name);
    bool libIsThreadRegistered() const;

    // The stack runs on its own thread; this waits until it reports a SIP
    // event or `msecTimeout` passes (0: return at once) and returns how many
    // events happened meanwhile.
    unsigned libHandleEvents(unsigned msecTimeout);

    // Hangs up every call in progress (CANCEL before an answer, BYE after)
    // and returns once the stack has sent them; the endpoint stays up.
    void hangupAllCalls();

    // Hangs up every call, unregisters every account (bounded wait) and
    // ends the SIP thread. Objects still held by callers stay readable.
    void libDestroy();

    // "ip:port" of the SIP transport; empty until it is bound.
    std::string sipAddress() const;

    std::shared_ptr<detail::Core> core() const { return core_; }

private:
    std::shared_ptr<detail::Core> core_;
    EpConfig config_;
    bool created_ = false;
    bool initialised_ = false;
    bool transport_ = false;
};

} // namespace voip
