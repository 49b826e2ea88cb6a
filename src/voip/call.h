#pragma once

#include "voip/audio_media.h"
#include "voip/error.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace voip {

class Account;
namespace detail { class CallCore; }

enum pjsip_inv_state {
    PJSIP_INV_STATE_NULL,
    PJSIP_INV_STATE_CALLING,        // INVITE sent
    PJSIP_INV_STATE_INCOMING,
    PJSIP_INV_STATE_EARLY,          // a 1xx other than 100 arrived
    PJSIP_INV_STATE_CONNECTING,
    PJSIP_INV_STATE_CONFIRMED,      // answered and ACKed
    PJSIP_INV_STATE_DISCONNECTED,
};

struct CallOpParam {
    bool useDefaultCallSetting = false;
    int statusCode = 0;         // hangup: only matters for incoming calls, which we never have
    std::string reason;

    explicit CallOpParam(bool useDefaultCallSetting_ = false) : useDefaultCallSetting(useDefaultCallSetting_) {}
};

struct CallInfo {
    int id = -1;
    pjsip_inv_state state = PJSIP_INV_STATE_NULL;
    // Latest status: 100/180/183/200 as they arrive; after disconnection the
    // final one (486, 404, 487 when we cancelled, 408 on time-out, 200 after
    // a normal BYE, 488 when the answer held no audio we can use ...).
    int lastStatusCode = 0;
    std::string lastReason;
    // Every status code received, in arrival order, the far end's final
    // response included; not the codes that stand for a local outcome (487
    // of our CANCEL, 408 of a time-out, 488, 500).
    std::vector<int> statusCodes;
    // When each of statusCodes arrived.
    std::vector<std::chrono::steady_clock::time_point> statusTimes;
    bool hungUpByUs = false;        // we sent CANCEL or BYE
    // Our CANCEL awaits the far end's final response to the INVITE (487, or
    // a 200 that crossed it). Cleared when one came, or with cancelFailure
    // set when none came within the transaction's 32 s, a 481 came, or the
    // network refused the CANCEL: the path failed, and the ringing says
    // nothing of the number.
    bool cancelPending = false;
    std::string cancelFailure;
    // Set when the network refused to carry the INVITE (ICMP port or host
    // unreachable, a send that failed): the call then ends at once with 503.
    std::string transportError;
    int retryAfter = 0;             // seconds, from the final response's Retry-After
    // The final response's Reason header of protocol Q.850 (RFC 3326): the
    // telephone network's cause, 1-127 (0 when none came), and its text.
    int q850Cause = 0;
    std::string q850Text;
    bool mediaActive = false;       // the far end's audio address and codec are known
    std::string codec;              // "PCMU" or "PCMA" once known
    std::string localMediaAddress;  // "ip:port" of our RTP socket
    std::chrono::milliseconds connectDuration{0};   // since the answer
    std::chrono::milliseconds totalDuration{0};     // since makeCall
    // Counts the changes above (codes, media up or down, the end); give it
    // to Call::waitForChange to wait for the next one.
    std::uint64_t version = 0;
};

// One outgoing call. Create it on a created account, then makeCall. The
// call runs on the SIP thread, which keeps a snapshot of its state up to
// date; getInfo() reads that snapshot and never waits for the SIP thread,
// and waitForChange() sleeps until this call's snapshot changes.
class Call {
public:
    explicit Call(Account& account);
    virtual ~Call();    // hangs up a call still in progress
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // INVITE with an SDP offer of PCMU, PCMA and telephone-event, From the
    // account's URI; a 401/407 is answered with the account's credentials.
    void makeCall(const std::string& dstUri, const CallOpParam& prm);
    CallInfo getInfo() const;
    // The same into `info`, reusing its strings' and vector's room: a
    // poller that keeps one CallInfo reads its call without allocating.
    void getInfo(CallInfo& info) const;
    // Returns once the snapshot's version differs from `seen` (a status
    // code came, the media started or stopped, the call ended) or at
    // `deadline`; true when it changed. Only this call's events wake it.
    bool waitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const;
    bool isActive() const;
    int getId() const;

    // CANCEL before the answer, BYE after it; a no-op once disconnected.
    void hangup(const CallOpParam& prm);

    // The call's audio: what the far end sends is its output, what is sent
    // to it its input. Index 0 or -1 (the first audio); throws Error for any
    // other index or before makeCall.
    AudioMedia getAudioMedia(int medIdx) const;

private:
    std::shared_ptr<detail::CallCore> core_;
};

} // namespace voip
