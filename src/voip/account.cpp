/*
 * Hands a caller's account requests to an AccountCore, whose registration work runs on the SIP
 * thread. create builds the core and runs its start there, and setRegistration runs renew or stop
 * the same way, while getInfo and waitForChange read the core directly from the caller's thread.
 * core_ is null before create and after shutdown, which is what isValid and the error checks test.
 */
#include "voip/account.h"

#include "voip/account_core.h"
#include "voip/endpoint_core.h"

#include <re.h>

#include <cerrno>
#include <cstring>

namespace voip {

Account::Account() = default;

Account::~Account()
{
    shutdown();
}

void Account::create(const AccountConfig& config, bool)
{
    if (core_)
        throw Error(EALREADY, "Account::create", "the account is created already");
    std::shared_ptr<detail::Core> core;
    try {
        core = Endpoint::instance().core();
    } catch (const Error&) {
    }
    // An endpoint lookup that threw left core null, so it is reported as ESHUTDOWN, like a stopped
    // endpoint.
    if (!core || !core->running)
        throw Error(ESHUTDOWN, "Account::create", "the SIP library is not running");
    auto account = std::make_shared<detail::AccountCore>(core, config, core->next_id++);
    // start() comes before the push, so an account whose start throws is not listed.
    core->run([account, core] {
        account->start();
        core->accounts.push_back(account);
    });
    core_ = std::move(account);
}

bool Account::isValid() const
{
    return core_ != nullptr;
}

AccountInfo Account::getInfo() const
{
    if (!core_)
        throw Error(EINVAL, "Account::getInfo", "the account is not created");
    return core_->info();
}

bool Account::waitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point deadline,
                            std::stop_token stop) const
{
    if (!core_)
        throw Error(EINVAL, "Account::waitForChange", "the account is not created");
    return core_->wait_change(seen, deadline, std::move(stop));
}

void Account::setRegistration(bool renew)
{
    if (!core_)
        throw Error(EINVAL, "Account::setRegistration", "the account is not created");
    auto account = core_;
    auto core = account->core();
    if (!core->running)
        throw Error(ESHUTDOWN, "Account::setRegistration", "the SIP library is not running");
    core->run([account, renew] {
        if (renew)
            account->renew();
        else
            account->stop();
    });
}

void Account::shutdown()
{
    if (!core_)
        return;
    // The move empties core_, so the destructor's shutdown after an explicit one returns at the
    // check above.
    auto account = std::move(core_);
    auto core = account->core();
    if (!core->running || !core->thread)
        return;
    // Asynchronous: the un-REGISTER goes out from the SIP thread. The core
    // stays in the endpoint's list: libre may still ask it for credentials.
    core->thread->post([account] { account->stop(); });
}

} // namespace voip
