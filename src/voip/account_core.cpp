/*
 * Keeps one account registered from the SIP thread and publishes the state to other threads. start
 * makes a Registration whose callback feeds set_state, renew refreshes it and stop unregisters it.
 * set_state changes info_ under mutex_ and wakes the sleepers in wait_change, while info hands out
 * a copy. The same credentials answer challenges to a REGISTER and, by way of CallAuth, to an
 * INVITE.
 */
#include "voip/account_core.h"

#include "voip/endpoint_core.h"
#include "voip/sip_uri.h"

#include <re.h>

#include <cerrno>
#include <cstring>

namespace voip::detail {


namespace {

// ";ext=101" and "; ext=101" both become "ext=101"; a string of nothing but semicolons and spaces
// becomes empty.
std::string strip_leading_semicolon(const std::string& params)
{
    size_t start = params.find_first_not_of("; ");
    return start == std::string::npos ? std::string() : params.substr(start);
}

} // namespace

AccountCore::AccountCore(std::shared_ptr<Core> core, AccountConfig config, int id)
    : core_(std::move(core)), config_(std::move(config)), id_(id)
{
    SipUriParts parts;
    if (!parse_sip_uri(config_.idUri, parts) || parts.user.empty())
        throw Error(EINVAL, "Account::create", "idUri must be sip:user@host, got \"" + config_.idUri + "\"");
    user_ = parts.user;
    info_.id = id_;
    info_.uri = config_.idUri;
    info_.regIsConfigured = !config_.regConfig.registrarUri.empty();
}

void AccountCore::start()
{
    if (config_.regConfig.registrarUri.empty() || !config_.regConfig.registerOnAdd)
        return;
    SipUriParts registrar;
    if (!parse_sip_uri(config_.regConfig.registrarUri, registrar))
        throw Error(EINVAL, "Account::create", "bad registrar URI \"" + config_.regConfig.registrarUri + "\"");
    core_->bind_transport(registrar.host);
    Registration::Params params;
    params.registrar_uri = config_.regConfig.registrarUri;
    params.aor = config_.idUri;
    params.user = user_;
    params.contact_params = strip_leading_semicolon(config_.regConfig.contactParams);
    params.expires = config_.regConfig.timeoutSec;
    // Set before the Registration exists, so that a result reported by its callback comes later
    // and is not overwritten by this one.
    set_state(false, 0, "registering");
    registration_ = std::make_unique<Registration>(
        core_->sip, std::move(params), &AccountCore::register_auth, this,
        [this](bool active, int status, const std::string& text) { set_state(active, status, text); });
}

void AccountCore::stop()
{
    if (registration_)
        registration_->unregister();
    // The last SIP status stays readable. info() has released mutex_ before set_state takes it;
    // the mutex is not recursive.
    set_state(false, info().regStatus, "unregistered");
}

void AccountCore::release()
{
    registration_.reset();
}

void AccountCore::renew()
{
    if (!registration_) {
        start();
        return;
    }
    set_state(false, 0, "registering");
    registration_->refresh();
}

AccountInfo AccountCore::info() const
{
    std::lock_guard lock(mutex_);
    return info_;
}

bool AccountCore::wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline,
                              std::stop_token stop) const
{
    std::unique_lock lock(mutex_);
    // The version is tested before sleeping, so a change made since the caller read `seen` is not
    // lost: with seen 3 and version 4 this returns true at once. A stop or the deadline returns
    // the test's value at that moment.
    return change_.wait_until(lock, stop, deadline, [&] { return info_.version != seen; });
}

void AccountCore::set_state(bool active, int status, std::string text)
{
    {
        std::lock_guard lock(mutex_);
        info_.regIsActive = active;
        info_.regStatus = status;
        info_.regStatusText = std::move(text);
        ++info_.version;
    }
    // Notified after the lock is released, so a woken thread can take the mutex at once.
    change_.notify_all();
    core_->signal_event();
}

int AccountCore::register_auth(char** username, char** password, const char* realm, void* arg)
{
    return static_cast<AccountCore*>(arg)->credentials(username, password, realm);
}

int AccountCore::credentials(char** username, char** password, const char* realm) const
{
    // The first entry that fits wins: a "*" entry placed before one for the exact realm is the one
    // used.
    for (const auto& cred : config_.sipConfig.authCreds) {
        if (cred.dataType != 0 || str_casecmp(cred.scheme.c_str(), "digest") != 0)
            continue;
        if (cred.realm != "*" && str_casecmp(cred.realm.c_str(), realm) != 0)
            continue;
        int err = str_dup(username, cred.username.c_str());
        if (!err)
            err = str_dup(password, cred.data.c_str());
        return err;
    }
    return EAUTH;
}

} // namespace voip::detail
