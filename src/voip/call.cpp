/*
 * Lets callers place, watch and end one call whose work is done by a CallCore on the SIP thread.
 * makeCall and hangup run there, while getInfo, isActive and waitForChange read the core's
 * snapshot from the caller's thread. A call is placed once and cannot be reused after its end.
 */
#include "voip/call.h"

#include "voip/account.h"
#include "voip/account_core.h"
#include "voip/call_core.h"
#include "voip/endpoint_core.h"

#include <cerrno>

namespace voip {

Call::Call(Account& account)
{
    auto account_core = account.core();
    if (!account_core)
        throw Error(EINVAL, "Call", "the account is not created");
    auto core = account_core->core();
    core_ = std::make_shared<detail::CallCore>(core, account_core, core->next_id++);
    // The port takes a shared pointer to the core, which exists once make_shared has returned, so
    // it is attached afterwards.
    core_->set_port(std::make_shared<detail::CallPort>(core_));
}

Call::~Call()
{
    if (!core_ || !core_->started())
        return;
    auto core = core_->core();
    // Posted, so the destructor does not wait for the SIP thread; the lambda's reference keeps the
    // core alive until the hangup has run.
    if (core->running && core->thread && core_->state() != PJSIP_INV_STATE_DISCONNECTED)
        core->thread->post([call = core_] { call->hangup(); });
}

void Call::makeCall(const std::string& dstUri, const CallOpParam&)
{
    if (core_->started())
        throw Error(EALREADY, "Call::makeCall", "the call was placed already");
    auto call = core_;
    core_->core()->run([call, dstUri] { call->connect(dstUri); });
}

CallInfo Call::getInfo() const
{
    return core_->info();
}

void Call::getInfo(CallInfo& info) const
{
    core_->info_into(info);
}

bool Call::waitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const
{
    return core_->wait_change(seen, deadline);
}

bool Call::isActive() const
{
    // Already true while the INVITE waits its turn at the pacer.
    return core_->started() && core_->state() != PJSIP_INV_STATE_DISCONNECTED;
}

int Call::getId() const
{
    return core_->id();
}

void Call::hangup(const CallOpParam&)
{
    if (!core_->started())
        throw Error(EINVAL, "Call::hangup", "the call was never placed");
    // The call may still end between this test and the task; CallCore::hangup tests again on the
    // loop.
    if (core_->state() == PJSIP_INV_STATE_DISCONNECTED)
        return;
    auto call = core_;
    core_->core()->run([call] { call->hangup(); });
}

AudioMedia Call::getAudioMedia(int medIdx) const
{
    if (medIdx != 0 && medIdx != -1)
        throw Error(EINVAL, "Call::getAudioMedia", "no audio stream at index " + std::to_string(medIdx));
    if (!core_->started())
        throw Error(EINVAL, "Call::getAudioMedia", "the call was never placed");
    if (core_->state() == PJSIP_INV_STATE_DISCONNECTED)
        throw Error(ESHUTDOWN, "Call::getAudioMedia", "the call has ended");
    return AudioMedia(core_->port());
}

} // namespace voip
