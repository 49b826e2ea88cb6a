/*
 * Runs one outgoing call on the SIP thread and keeps a snapshot of it for other threads. connect
 * sets up the media and queues the INVITE at the pacer; send_invite opens a libre session, whose
 * callbacks record the responses. record_end writes the final state once and release frees the
 * session. info_ and the times are guarded by mutex_, while the session and the probes belong to
 * the loop and take no lock. After a CANCEL the call stays in the endpoint's cancelling list until
 * cancel_settled takes it out.
 */
#include "voip/call_core.h"

#include "voip/account_core.h"
#include "voip/call_auth.h"
#include "voip/endpoint_core.h"
#include "voip/media_session.h"
#include "voip/path_probe.h"
#include "voip/reason_header.h"
#include "voip/sip_uri.h"
#include "voip/socket_api.h"

#include <re.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace voip::detail {


namespace {

// A pl points into the message's buffer and is not zero-terminated, so the text is copied by
// length to outlive the message. A null pl gives an empty string.
std::string pl_text(const struct pl& pl)
{
    return pl.p ? std::string(pl.p, pl.l) : std::string();
}

bool has_sdp(const struct sip_msg* msg)
{
    return msg && msg->mb && mbuf_get_left(msg->mb) > 0 && msg_ctype_cmp(&msg->ctyp, "application", "sdp");
}

// The INVITE transaction's time, 64 × T1 (RFC 3261 §17.1.1.2): a CANCEL
// whose INVITE has no final response by then was heard by nobody.
constexpr uint64_t kCancelWaitMs = 64 * 500;

} // namespace

// A running tmr is linked into libre's timer list by its address, so it must not move, nor be
// freed before tmr_cancel.
struct CallCore::CancelTimer {
    struct tmr tmr {};
};

CallCore::CallCore(std::shared_ptr<Core> core, std::shared_ptr<AccountCore> account, int id)
    : core_(std::move(core)), account_(std::move(account)), id_(id)
{
    info_.id = id_;
}

CallCore::~CallCore()
{
    // Only when the loop never ended the call (the endpoint went first).
    if (probe_)
        probe_->loop_gone();
    if (cancel_probe_)
        cancel_probe_->loop_gone();
}

void CallCore::open_probe()
{
    // The callback holds a bare this, so the probe must not outlast the call; record_end closes it
    // by way of invite_answered.
    probe_ = PathProbe::open(uri_, [this](int err) { path_refused(err); });
}

void CallCore::close_probe()
{
    probe_.reset();
}

void CallCore::path_refused(int err)
{
    // end() takes the call out of the endpoint's list, which may hold the last other reference.
    auto keep = shared_from_this();
    {
        // Written before the end is recorded, so a reader who sees the call disconnected also
        // finds the cause.
        std::lock_guard lock(mutex_);
        info_.transportError = detail::socket_error_text(err);
    }
    end(503, std::string("Service Unavailable (transport: ") + detail::socket_error_text(err) + ")", false);
}

bool CallCore::started() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

CallInfo CallCore::info() const
{
    CallInfo copy;
    info_into(copy);
    return copy;
}

void CallCore::info_into(CallInfo& into) const
{
    std::lock_guard lock(mutex_);
    // Assignment, not construction: each string and the vector keep the
    // target's room where it is large enough.
    into = info_;
    // Durations are worked out at each read and do not move the version. A call placed at 0 s,
    // answered at 5 s and ended at 65 s reads 65000 ms in total and 60000 ms connected from then
    // on. Without an answer connect_time_ is still the zero time point and connectDuration stays
    // 0.
    if (started_) {
        const auto until = info_.state == PJSIP_INV_STATE_DISCONNECTED ? end_time_ : std::chrono::steady_clock::now();
        into.totalDuration = std::chrono::duration_cast<std::chrono::milliseconds>(until - start_time_);
        if (connect_time_ != std::chrono::steady_clock::time_point{})
            into.connectDuration = std::chrono::duration_cast<std::chrono::milliseconds>(until - connect_time_);
    }
}

// The caller holds mutex_, and notifies change_ once it has released it.
void CallCore::changed()
{
    ++info_.version;
}

bool CallCore::wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock(mutex_);
    return change_.wait_until(lock, deadline, [&] { return info_.version != seen; });
}

pjsip_inv_state CallCore::state() const
{
    std::lock_guard lock(mutex_);
    return info_.state;
}

void CallCore::connect(const std::string& uri)
{
    SipUriParts target;
    // Thrown before started_ is set, so makeCall may be tried again with another URI.
    if (!parse_sip_uri(uri, target))
        throw Error(EINVAL, "Call::makeCall", "bad destination URI \"" + uri + "\"");
    core_->bind_transport(target.host);
    core_->prepare_calls();
    media_ = std::make_unique<MediaSession>(core_->local_ip(), *core_->rtp_ports, *core_->media_clock);
    media_->on_codec([this](const std::string& codec) {
        {
            std::lock_guard lock(mutex_);
            info_.codec = codec;
            // A codec reported after the end must not make the media look active again.
            info_.mediaActive = info_.state != PJSIP_INV_STATE_DISCONNECTED;
            changed();
        }
        change_.notify_all();
    });
    // The URI, the media and the state are all in place before submit, since the pacer may call
    // send_invite at once.
    uri_ = uri;
    {
        std::lock_guard lock(mutex_);
        started_ = true;
        start_time_ = std::chrono::steady_clock::now();
        info_.state = PJSIP_INV_STATE_CALLING;
        info_.localMediaAddress = core_->local_ip() + ":" + std::to_string(media_->local_port());
    }
    core_->calls.push_back(shared_from_this());
    // The weak pointer keeps a queued INVITE from holding the call alive. True means that an
    // INVITE went out, for which invite_answered will call the pacer's answered() later; a call
    // that is gone, hung up or failed to send gives false.
    core_->invite_pacer->submit([weak = weak_from_this()] {
        auto self = weak.lock();
        return self && self->send_invite();
    });
    // Set here only if the INVITE was sent within submit and failed. A failure at a later turn
    // reaches the caller through the snapshot, as status 503 with transportError.
    if (invite_error_) {
        // It left at once and failed: the caller hears of it as before.
        throw Error(invite_error_, "Call::makeCall",
                    std::string("cannot send the INVITE: ") + std::strerror(invite_error_));
    }
    core_->signal_event();
}

bool CallCore::send_invite()
{
    if (ended_)
        return false;   // hung up while it waited its turn
    const std::string offer = make_sdp_offer(core_->local_ip(), media_->local_port(), rand_u32());
    struct mbuf* desc = mbuf_alloc(offer.size());
    // If either allocation fails, auth_mem is null and err stays ENOMEM, which takes the same way
    // out as a failed send.
    void* auth_mem = desc ? mem_zalloc(sizeof(CallAuth), &CallAuth::destroy) : nullptr;
    int err = ENOMEM;
    if (auth_mem) {
        mbuf_write_str(desc, offer.c_str());
        // Writing left the position at the end; libre reads the body from the position on.
        desc->pos = 0;
        // Built in libre's reference-counted memory, so that the credentials live as long as the
        // session may be challenged. CallAuth::destroy lets go of the account when the last
        // reference goes.
        auto* auth = new (auth_mem) CallAuth{account_, 0};
        const std::string& from = account_->config().idUri;
        err = sipsess_connect(&sess_, core_->sock, uri_.c_str(), nullptr, from.c_str(), account_->user().c_str(),
                              nullptr, 0, "application/sdp", desc,
                              &CallAuth::handler, auth, true,
                              &CallCore::offer_handler, &CallCore::answer_handler, &CallCore::progress_handler,
                              &CallCore::established_handler, nullptr, nullptr, &CallCore::close_handler, this,
                              nullptr);
        // Drops our own reference; a session that was opened holds another.
        mem_deref(auth);
    }
    mem_deref(desc);
    if (err) {
        invite_error_ = err;
        {
            std::lock_guard lock(mutex_);
            info_.transportError = std::strerror(err);
        }
        end(503, std::string("Service Unavailable (cannot send the INVITE: ") + std::strerror(err) + ")", false);
        return false;
    }
    // From here until the first response or the end, hangup knows that libre has no response to
    // the INVITE yet.
    invite_waiting_ = true;
    open_probe();
    return true;
}

void CallCore::invite_answered()
{
    close_probe();
    // Called for each response and at the end, but the pacer hears of an INVITE once: of 100, 180
    // and 200, the 100 reports it and the others return here.
    if (!invite_waiting_)
        return;
    invite_waiting_ = false;
    if (core_->invite_pacer)
        core_->invite_pacer->answered();
}

void CallCore::record_status(int code, const std::string& reason, pjsip_inv_state state)
{
    {
        std::lock_guard lock(mutex_);
        // A response that arrives after the end must not change the recorded outcome.
        if (info_.state == PJSIP_INV_STATE_DISCONNECTED)
            return;
        const auto now = std::chrono::steady_clock::now();
        info_.lastStatusCode = code;
        info_.lastReason = reason;
        info_.statusCodes.push_back(code);
        info_.statusTimes.push_back(now);
        // Relies on the order of the enum so that the state moves forward only: a 183 gives EARLY,
        // and a 100 coming after it, passed as CALLING, leaves EARLY in place.
        if (state > info_.state)
            info_.state = state;
        // The first confirmation starts the connected time; a repeated one does not restart it.
        if (state == PJSIP_INV_STATE_CONFIRMED && connect_time_ == std::chrono::steady_clock::time_point{})
            connect_time_ = now;
        info_.mediaActive = media_ && media_->active();
        info_.codec = media_ ? media_->codec() : std::string();
        changed();
    }
    change_.notify_all();
    core_->signal_event();
}

// Learns the far end's audio from a 183 or a 200. False when the body is
// SDP we cannot use.
bool CallCore::take_sdp(const struct sip_msg* msg)
{
    // A message without SDP counts as success, so a plain 180 does not spoil the call.
    if (!has_sdp(msg) || !media_)
        return true;
    std::string sdp(reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb));
    RemoteMedia remote;
    std::string why;
    if (!parse_sdp_answer(sdp, remote, why)) {
        // Kept for the 488 that established_handler posts for an unusable answer.
        std::lock_guard lock(mutex_);
        media_error_ = why;
        return false;
    }
    media_->set_remote(remote);
    return true;
}

int CallCore::offer_handler(struct mbuf**, const struct sip_msg*, void*)
{
    // We never take re-INVITEs with a new offer.
    return EPROTO;
}

int CallCore::answer_handler(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<CallCore*>(arg);
    self->invite_answered();
    if (!self->take_sdp(msg))
        self->bad_answer_ = true;   // hung up once established
    // A 200 without a body keeps what a 183 told us, or no media at all.
    return 0;
}

void CallCore::progress_handler(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<CallCore*>(arg);
    self->invite_answered();
    // The result is ignored here: unusable SDP in a provisional response does not end the call, as
    // that of the final answer does.
    if (msg->scode > 100)
        self->take_sdp(msg);
    self->record_status(msg->scode, pl_text(msg->reason),
                        msg->scode > 100 ? PJSIP_INV_STATE_EARLY : PJSIP_INV_STATE_CALLING);
}

void CallCore::established_handler(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<CallCore*>(arg);
    // The tag names the dialog we took; forked_answer tells other answers to the same INVITE by
    // it.
    if (msg)
        self->answered_tag_ = pl_text(msg->to.tag);
    self->record_status(msg ? msg->scode : 200, msg ? pl_text(msg->reason) : "OK", PJSIP_INV_STATE_CONFIRMED);
    if (self->bad_answer_) {
        // Answered with nothing we can play or record: end it (BYE).
        auto keep = self->shared_from_this();
        // end() frees the session, which must not happen inside the session's own callback, so it
        // is posted.
        self->core_->thread->post([keep] {
            std::string why;
            {
                // The lock covers the copy alone, because end() takes the same mutex.
                std::lock_guard lock(keep->mutex_);
                why = keep->media_error_;
            }
            keep->end(488, "Not Acceptable Here: " + why, true);
        });
    }
}

void CallCore::close_handler(int err, const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<CallCore*>(arg);
    int code;
    std::string reason;
    // A request here is the far end's BYE. A response is the final refusal of the INVITE and goes
    // into statusCodes too.
    const bool response = msg && !msg->req;
    if (response) {
        code = msg->scode;
        reason = pl_text(msg->reason);
        const std::optional<Q850Reason> q850 = q850_reason_of(*msg);
        // Released at the end of this branch, as in the branches below, because record_end locks
        // the same mutex.
        std::lock_guard lock(self->mutex_);
        if (const struct sip_hdr* retry = sip_msg_hdr(msg, SIP_HDR_RETRY_AFTER))
            self->info_.retryAfter = static_cast<int>(pl_u32(&retry->val));
        if (q850) {
            self->info_.q850Cause = q850->cause;
            self->info_.q850Text = q850->text;
        }
    } else if (msg || err == ECONNRESET) {
        // The far end ended it (BYE): the answer stands as the outcome.
        std::lock_guard lock(self->mutex_);
        // Ended after the answer it is 200; ended before it, 487.
        code = self->info_.state == PJSIP_INV_STATE_CONFIRMED ? 200 : 487;
        reason = "Normal call clearing";
    } else if (err == ETIMEDOUT) {
        code = 408;
        reason = "Request Timeout";
    } else {
        // libre could not send or was told the path is gone.
        code = 503;
        reason = std::string("Service Unavailable (transport: ") + std::strerror(err) + ")";
        std::lock_guard lock(self->mutex_);
        self->info_.transportError = std::strerror(err);
    }
    self->record_end(code, reason, false, response);
    // The session is freed outside its own callback.
    auto keep = self->shared_from_this();
    self->core_->thread->post([keep] { keep->release(); });
}

void CallCore::record_end(int code, const std::string& reason, bool by_us, bool received)
{
    // The first end wins: once hangup has recorded 487, a later close event or a posted 488
    // changes nothing.
    if (ended_)
        return;
    ended_ = true;
    // An INVITE that ends without a response is reported to the pacer as well, so that it does not
    // go on counting as unanswered.
    invite_answered();
    if (media_)
        media_->close();
    {
        std::lock_guard lock(mutex_);
        end_time_ = std::chrono::steady_clock::now();
        info_.state = PJSIP_INV_STATE_DISCONNECTED;
        info_.lastStatusCode = code;
        info_.lastReason = reason;
        // After 100 and 180, a 486 from the far end gives 100, 180, 486; our own CANCEL leaves
        // 100, 180 and shows 487 in lastStatusCode alone.
        if (received) {
            info_.statusCodes.push_back(code);
            info_.statusTimes.push_back(end_time_);
        }
        if (by_us)
            info_.hungUpByUs = true;
        info_.mediaActive = false;
        changed();
    }
    change_.notify_all();
    core_->signal_event();
}

// A proxy may send one INVITE to several phones, and more than one can answer, each with its own
// To tag. True when the message has this call's Call-ID but another tag than the answer we took;
// that phone is then acknowledged and hung up while the call goes on.
bool CallCore::forked_answer(const struct sip_msg* msg)
{
    if (!sess_ || answered_tag_.empty() || pl_strcmp(&msg->callid, sip_dialog_callid(sipsess_dialog(sess_))) != 0 ||
        pl_strcmp(&msg->to.tag, answered_tag_.c_str()) == 0)
        return false;
    const std::string tag = pl_text(msg->to.tag);
    // A phone repeats its 200 until an ACK reaches it, so a repeat is acknowledged again but gets
    // no second BYE.
    const bool again = std::find(fork_tags_.begin(), fork_tags_.end(), tag) != fork_tags_.end();
    if (!again)
        fork_tags_.push_back(tag);
    // libre's dialog cannot be forked once it is established: the fork's
    // ACK and BYE are written from its answer. Its Contact is the target,
    // its Record-Route, last first, the route.
    const struct sip_hdr* contact = sip_msg_hdr(msg, SIP_HDR_CONTACT);
    struct sip_addr target;
    if (!contact || sip_addr_decode(&target, &contact->val))
        return true;    // nowhere to send them: still not the call
    struct Routes {
        std::string headers;
        std::string first;
    } routes;
    auto each = [](const struct sip_hdr* hdr, const struct sip_msg*, void* arg) -> bool {
        auto* r = static_cast<Routes*>(arg);
        const std::string value = pl_text(hdr->val);
        r->headers += "Route: " + value + "\r\n";
        if (r->first.empty())
            r->first = value;
        // False goes on to the next header. Walking backwards, Record-Route b, a becomes Route a,
        // b, and a is the next hop.
        return false;
    };
    sip_msg_hdr_apply(msg, false, SIP_HDR_RECORD_ROUTE, each, &routes);
    struct uri next_hop;
    struct pl hop_text;
    struct sip_addr hop;
    const bool routed = !routes.first.empty();
    if (routed) {
        // hop_text and the URI decoded from it point into routes.first, which must stay unchanged
        // until both requests are written. Without a route the requests go to the Contact itself.
        pl_set_str(&hop_text, routes.first.c_str());
        if (sip_addr_decode(&hop, &hop_text))
            return true;
        next_hop = hop.uri;
    }
    const std::string uri = pl_text(target.auri);
    // To with the phone's own tag, From and Call-ID together name its dialog, so they are copied
    // from its answer as they stand.
    const std::string common = routes.headers + "To: " + pl_text(msg->to.val) + "\r\nFrom: " + pl_text(msg->from.val) +
                               "\r\nCall-ID: " + pl_text(msg->callid) + "\r\n";
    // Stateless: libre frees it at once.
    sip_requestf(nullptr, core_->sip, false, "ACK", uri.c_str(), routed ? &next_hop : nullptr, nullptr, nullptr,
                 nullptr, nullptr, "%sCSeq: %u ACK\r\nContent-Length: 0\r\n\r\n", common.c_str(), msg->cseq.num);
    if (!again) {
        // libre clears the pointer it is given when the transaction ends:
        // a list element keeps its place.
        struct sip_request*& request = fork_requests_.emplace_back(nullptr);
        // The ACK bears the INVITE's CSeq number and the BYE the next one: 10 gives 10 ACK and 11
        // BYE.
        sip_requestf(&request, core_->sip, true, "BYE", uri.c_str(), routed ? &next_hop : nullptr, nullptr, nullptr,
                     nullptr, nullptr, "%sCSeq: %u BYE\r\nContent-Length: 0\r\n\r\n", common.c_str(),
                     msg->cseq.num + 1);
    }
    return true;
}

void CallCore::release()
{
    // libre writes to the list element when a BYE's transaction ends, so requests still open are
    // let go before clear() frees the elements.
    for (struct sip_request*& request : fork_requests_)
        request = static_cast<struct sip_request*>(mem_deref(request));
    fork_requests_.clear();
    // Freeing a session that is still up sends CANCEL (before the answer)
    // or BYE (after it); libre then finishes that on its own.
    sess_ = static_cast<struct sipsess*>(mem_deref(sess_));
    // This may drop the last reference but the caller's, so a caller that still uses the call
    // afterwards must hold its own.
    std::erase(core_->calls, shared_from_this());
}

void CallCore::end(int code, const std::string& reason, bool by_us)
{
    // release runs even when the end was recorded earlier; a second one finds the session null and
    // the lists already empty of this call.
    record_end(code, reason, by_us);
    release();
}

void CallCore::hangup()
{
    if (ended_)
        return;
    pjsip_inv_state state;
    int code;
    {
        std::lock_guard lock(mutex_);
        state = info_.state;
        code = info_.lastStatusCode;
    }
    if (state == PJSIP_INV_STATE_CONFIRMED) {
        // The status of the answer, usually 200, stands as the outcome.
        end(code ? code : 200, "Normal call clearing", true);
        return;
    }
    // libre sends CANCEL once the INVITE had a response, and gives no close
    // event for a session it cancels: the 487 is recorded here, and what
    // becomes of the CANCEL is watched beside libre.
    if (sess_ && !invite_waiting_)
        cancel_sent();      // before the end: a reader sees both at once
    // A call still queued at the pacer ends here too: it has no session to cancel, and send_invite
    // later finds ended_ set and sends nothing.
    end(487, "Request Terminated", true);
}

void CallCore::cancel_sent()
{
    // Copied, because hangup frees the session right after this, while cancel_response needs the
    // Call-ID for as long as the wait lasts.
    cancel_call_id_ = sip_dialog_callid(sipsess_dialog(sess_));
    {
        std::lock_guard lock(mutex_);
        info_.cancelPending = true;
        changed();
    }
    change_.notify_all();
    // The timer and the probe hold a bare this; the list's reference keeps the call alive for them
    // after release has taken it out of calls.
    core_->cancelling.push_back(shared_from_this());
    cancel_timer_ = std::make_unique<CancelTimer>();
    tmr_init(&cancel_timer_->tmr);
    // 64 × 500 gives 32000 ms, shown as 32 s in the failure text.
    tmr_start(&cancel_timer_->tmr, kCancelWaitMs, &CallCore::cancel_timeout, this);
    // A server that is gone answers the CANCEL with ICMP at most.
    cancel_probe_ = PathProbe::open(uri_, [this](int err) {
        cancel_settled(std::string("CANCEL refused by the network: ") + socket_error_text(err));
    });
}

void CallCore::cancel_timeout(void* arg)
{
    static_cast<CallCore*>(arg)->cancel_settled("no final response to the INVITE within " +
                                                std::to_string(kCancelWaitMs / 1000) + " s of our CANCEL");
}

void CallCore::cancel_response(const struct sip_msg* msg)
{
    // The ID is empty when no CANCEL is pending; responses that belong to other calls are passed
    // over.
    if (cancel_call_id_.empty() || pl_strcmp(&msg->callid, cancel_call_id_.c_str()) != 0)
        return;
    // pl_strcmp gives 0 for equal text. A 487, or a 200 that crossed the CANCEL, settles it, while
    // a late 180 does not. A 200 to the CANCEL itself settles nothing, as it says nothing final
    // about the INVITE.
    if (!pl_strcmp(&msg->cseq.met, "INVITE") && msg->scode >= 200)
        cancel_settled("");
    else if (!pl_strcmp(&msg->cseq.met, "CANCEL") && msg->scode == 481)
        cancel_settled("481 to our CANCEL: " + pl_text(msg->reason));
}

void CallCore::cancel_settled(const std::string& failure)
{
    // The list entry erased below may be the last other reference, and the snapshot is still
    // written after it.
    auto keep = shared_from_this();
    cancel_call_id_.clear();
    if (cancel_timer_)
        tmr_cancel(&cancel_timer_->tmr);
    cancel_probe_.reset();
    std::erase(core_->cancelling, keep);
    {
        std::lock_guard lock(mutex_);
        info_.cancelPending = false;
        info_.cancelFailure = failure;
        changed();
    }
    change_.notify_all();
    core_->signal_event();
}

void CallCore::cancel_abandon()
{
    // This takes the call out of core_->cancelling, so a caller must not be iterating over that
    // list itself.
    cancel_settled("the endpoint stopped before the CANCEL was answered");
}

void CallCore::add_sink(std::shared_ptr<RecorderPort> sink)
{
    // media_ is null until connect, so a call not yet placed is refused in the same way.
    if (ended_ || !media_)
        throw Error(ESHUTDOWN, "startTransmit", "the call has ended");
    media_->add_sink(std::move(sink));
}

void CallCore::remove_sink(const RecorderPort* sink)
{
    // Disconnecting stays allowed after the end, and does nothing if the call never had media.
    if (media_)
        media_->remove_sink(sink);
}

void CallCore::add_source(std::shared_ptr<PlayerPort> source)
{
    // The same conditions as for a sink: a player can be attached from connect until the end.
    if (ended_ || !media_)
        throw Error(ESHUTDOWN, "startTransmit", "the call has ended");
    media_->add_source(std::move(source));
}

void CallCore::remove_source(const PlayerPort* source)
{
    if (media_)
        media_->remove_source(source);
}

} // namespace voip::detail
