/*
 * Keeps one SIP account registered through a cycle of REGISTER requests, answers and one timer.
 * send issues a request, answered judges the outcome, reports it through on_state_ and arms timer_
 * for a refresh or a retry, and the timer leads back to send_or_retry. request_ marks the request
 * in flight; a refresh or unregister arriving meanwhile only sets a flag, which after_answer acts
 * on. Nothing is locked, so calls belong on the thread that runs libre's loop.
 */
#include "voip/registration.h"

#include "voip/error.h"

#include <re.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace voip::detail {

namespace {

// Refresh when this share of the granted time has passed.
constexpr uint32_t kRefreshPercent = 90;
// Pauses after failures: 30 s, doubling, at most 30 min, less a random
// part so many accounts do not return at once.
uint64_t failure_wait_ms(unsigned failures)
{
    // Failure counts 0, 1, 2 give 30, 60, 120 s. From 6 on, 30 << 6 = 1920 is cut to 1800, and
    // limiting the shift keeps it from overflowing.
    const uint64_t base = std::min<uint64_t>(1800, 30ull << std::min(failures, 6u));
    // Seconds times 500 to 1000 gives milliseconds between half and all of the base: 15 to 30 s at
    // first.
    return base * (500 + rand_u16() % 501);
}

// A pl is a pointer and a length with no terminating NUL, and its pointer may be null, which
// std::string must not be given.
std::string text_of(const struct pl& pl)
{
    return std::string(pl.p ? pl.p : "", pl.l);
}

} // namespace

// Holds its own reference to the SIP stack. credentials_arg is handed to libre without one, so it
// must outlive this object.
Registration::Registration(struct sip* sip, Params params, Credentials credentials, void* credentials_arg,
                           StateHandler on_state)
    : sip_(static_cast<struct sip*>(mem_ref(sip))), params_(std::move(params)), on_state_(std::move(on_state))
{
    timer_ = new tmr;
    tmr_init(timer_);
    int err = sip_dialog_alloc(&dialog_, params_.registrar_uri.c_str(), params_.aor.c_str(), nullptr,
                               params_.aor.c_str(), nullptr, 0);
    if (!err)
        err = sip_auth_alloc(&auth_, credentials, credentials_arg, false);
    if (!err)
        err = send(true);
    if (err) {
        // The destructor does not run when a constructor throws, so what was allocated is freed
        // here.
        release();
        throw Error(err, "Account::create", std::string("cannot start the registration: ") + std::strerror(err));
    }
}

Registration::~Registration()
{
    release();
}

// Copes with a half-built object and with a second call, as each pointer is null once dropped. The
// timer is cancelled before its deletion because libre's timer list still links to it.
void Registration::release()
{
    if (timer_) {
        tmr_cancel(timer_);
        delete timer_;
        timer_ = nullptr;
    }
    // A request dropped before its answer calls no handler of ours.
    request_ = static_cast<struct sip_request*>(mem_deref(request_));
    auth_ = static_cast<struct sip_auth*>(mem_deref(auth_));
    dialog_ = static_cast<struct sip_dialog*>(mem_deref(dialog_));
    sip_ = static_cast<struct sip*>(mem_deref(sip_));
}

void Registration::refresh()
{
    // Asked for again after an unregister: the same registration goes on,
    // after the answer to the Expires 0 when that is still in flight.
    terminated_ = false;
    if (request_) {
        refresh_wanted_ = true;
        return;
    }
    // Otherwise the old timer would send one more REGISTER soon after this one.
    tmr_cancel(timer_);
    send_or_retry();
}

void Registration::unregister()
{
    if (terminated_)
        return;
    terminated_ = true;
    refresh_wanted_ = false;
    tmr_cancel(timer_);
    if (request_)
        return;   // sent once the one in flight is answered
    // Without a binding in force no Expires 0 is sent.
    if (registered_)
        send_or_retry();
}

void Registration::send_or_retry()
{
    const int err = send(true);
    if (!err)
        return;
    registered_ = false;
    // While unregistering, a failed send is neither reported nor tried again.
    if (terminated_)
        return;
    on_state_(false, 503, std::string("Transport error: ") + std::strerror(err));
    retry_later();
}

int Registration::send(bool fresh_attempt)
{
    // Answers to a challenge or a 423 pass false, so the challenge count runs on through the whole
    // attempt.
    if (fresh_attempt)
        challenges_ = 0;
    // Remembered per request: terminated_ may change before the answer comes, and answered must
    // judge by what was really sent.
    sent_expires_ = terminated_ ? 0 : params_.expires;
    // libre calls this once it has chosen the transport and local address, which the Contact
    // needs.
    auto on_send = [](enum sip_transp tp, const struct sa* src, const struct sa*, struct mbuf* mb, void* arg) -> int {
        auto* self = static_cast<Registration*>(arg);
        if (self->contact_.empty()) {
            // Fixed for the account's life: a registrar keys the binding on it.
            char host[64];
            if (re_snprintf(host, sizeof(host), "%J", src) < 0)
                return EINVAL;
            self->contact_host_ = host;
            self->contact_ = "<sip:" + self->params_.user + "@" + self->contact_host_ + sip_transp_param(tp) + ">";
        }
        return mbuf_printf(mb, "Contact: %s;expires=%u%s%s\r\n", self->contact_.c_str(), self->sent_expires_,
                           self->params_.contact_params.empty() ? "" : ";",
                           self->params_.contact_params.c_str());
    };
    auto on_response = [](int err, const struct sip_msg* msg, void* arg) {
        static_cast<Registration*>(arg)->answered(err, msg);
    };
    return sip_drequestf(&request_, sip_, true, "REGISTER", dialog_, 0, auth_, on_send, on_response, this,
                         "Expires: %u\r\nContent-Length: 0\r\n\r\n", sent_expires_);
}

void Registration::answered(int err, const struct sip_msg* msg)
{
    // A provisional answer settles nothing; the request stays in flight.
    if (!err && msg && msg->scode < 200)
        return;
    // libre clears request_ before this handler runs (its reqp).
    const bool unregistering = sent_expires_ == 0;
    if (!err && msg && (msg->scode == 401 || msg->scode == 407)) {
        // Two challenges are answered; a third falls through and is reported as a failure with its
        // own status.
        if (++challenges_ <= kMaxChallenges) {
            sip_auth_reset(auth_);
            int auth_err = sip_auth_authenticate(auth_, msg);
            if (!auth_err)
                auth_err = send(false);
            if (!auth_err)
                return;
            // EAUTH leaves err at 0. Either way the report below carries the status of the
            // challenge.
            if (auth_err != EAUTH)
                err = auth_err;
        }
    } else if (!err && msg && msg->scode == 423 && !unregistering) {
        const struct sip_hdr* min = sip_msg_hdr(msg, SIP_HDR_MIN_EXPIRES);
        const uint32_t wanted = min ? pl_u32(&min->val) : 0;
        // Only a higher value is tried, so a registrar repeating the same minimum cannot cause a
        // loop. With 300 asked and Min-Expires 600, 600 is sent now and in later refreshes.
        if (wanted > params_.expires) {
            params_.expires = wanted;
            if (!send(false))
                return;
        }
    }

    if (unregistering) {
        registered_ = false;   // the account reported itself unregistered when it asked
        // A refresh may have been asked for while the Expires 0 was under way; it is sent from
        // here.
        after_answer();
        return;
    }
    if (terminated_) {
        // A refresh crossed the request to unregister: now the Expires 0.
        registered_ = !err && msg && msg->scode < 300;
        after_answer();
        return;
    }
    if (!err && msg && msg->scode < 300) {
        const uint32_t granted = granted_expires(msg);
        if (granted > 0) {
            registered_ = true;
            failures_ = 0;
            on_state_(true, msg->scode, text_of(msg->reason));
            // Seconds times 10 times 90 is 90 percent in milliseconds: 300 s granted gives 270000
            // ms. With a refresh waiting no timer is set, since after_answer sends at once.
            if (!refresh_wanted_)
                tmr_start(timer_, uint64_t(granted) * 10 * kRefreshPercent, [](void* arg) {
                    static_cast<Registration*>(arg)->send_or_retry();
                }, this);
        } else {
            // The registrar answered but lists no binding of ours: not in force.
            registered_ = false;
            on_state_(false, msg->scode, "Binding Not Kept");
            if (!refresh_wanted_)
                retry_later();
        }
    } else {
        registered_ = false;
        if (err && msg && msg->scode >= 300)
            on_state_(false, msg->scode, text_of(msg->reason));   // a challenge given up on
        else if (err)
            on_state_(false, err == ETIMEDOUT ? 408 : 503,
                      err == ETIMEDOUT ? "Request Timeout" : std::string("Transport error: ") + std::strerror(err));
        else
            on_state_(false, msg->scode, text_of(msg->reason));
        if (!refresh_wanted_)
            retry_later();
    }
    after_answer();
}

// Sends what had to wait for the answer. Once an Expires 0 has been answered registered_ is false,
// so the terminated case ends here.
void Registration::after_answer()
{
    if (terminated_) {
        if (registered_)
            send_or_retry();
        return;
    }
    if (refresh_wanted_) {
        refresh_wanted_ = false;
        tmr_cancel(timer_);
        send_or_retry();
    }
}

void Registration::retry_later()
{
    if (terminated_)
        return;
    // The count is raised after use, so the first failure waits by the 30 s base. A granted
    // binding sets it back to 0.
    tmr_start(timer_, failure_wait_ms(failures_++), [](void* arg) {
        static_cast<Registration*>(arg)->send_or_retry();
    }, this);
}

// A 2xx may list the bindings of other devices on the same account, so ours is picked out by user,
// address and port.
uint32_t Registration::granted_expires(const struct sip_msg* msg) const
{
    struct Search {
        const Registration* self;
        bool any = false;
        bool ours = false;
        uint32_t expires = 0;
    } search{this};
    // Returning false moves on to the next Contact, true ends the walk.
    auto each = [](const struct sip_hdr* hdr, const struct sip_msg* m, void* arg) -> bool {
        auto* s = static_cast<Search*>(arg);
        struct sip_addr addr;
        if (sip_addr_decode(&addr, &hdr->val))
            return false;
        s->any = true;
        if (pl_strcmp(&addr.uri.user, s->self->params_.user.c_str()) != 0)
            return false;
        // Compared as parsed addresses, so a different spelling of the same address still matches.
        struct sa host, ours;
        if (sa_set(&host, &addr.uri.host, addr.uri.port) ||
            sa_decode(&ours, s->self->contact_host_.c_str(), s->self->contact_host_.size()) ||
            !sa_cmp(&host, &ours, SA_ALL))
            return false;
        struct pl value;
        // The Contact's own expires comes first, then the Expires header, then the time asked for.
        if (!msg_param_decode(&addr.params, "expires", &value))
            s->expires = pl_u32(&value);
        else if (pl_isset(&m->expires))
            s->expires = pl_u32(&m->expires);
        else
            s->expires = s->self->sent_expires_;
        s->ours = true;
        return true;
    };
    sip_msg_hdr_apply(msg, true, SIP_HDR_CONTACT, each, &search);
    if (!search.any)
        return pl_isset(&msg->expires) ? pl_u32(&msg->expires) : sent_expires_;   // a registrar that lists nothing
    return search.ours ? search.expires : 0;
}

} // namespace voip::detail
