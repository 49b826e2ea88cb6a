#include "voip/account.h"

#include "voip/endpoint_core.h"

#include <re.h>

#include <cerrno>
#include <cstring>

namespace voip {

namespace detail {

namespace {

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
    const std::string params = strip_leading_semicolon(config_.regConfig.contactParams);
    int err = sipreg_register(&reg_, core_->sip, config_.regConfig.registrarUri.c_str(),
                              config_.idUri.c_str(), nullptr, config_.idUri.c_str(),
                              config_.regConfig.timeoutSec, user_.c_str(), nullptr, 0, 0,
                              &AccountCore::register_auth, this, false,
                              &AccountCore::response_handler, this,
                              params.empty() ? nullptr : params.c_str(), nullptr);
    if (err)
        throw Error(err, "Account::create", std::string("cannot start the registration: ") + std::strerror(err));
    set_state(false, 0, "registering");
}

void AccountCore::stop()
{
    // Freeing the registration sends REGISTER with Expires: 0.
    reg_ = static_cast<struct sipreg*>(mem_deref(reg_));
    set_state(false, info().regStatus, "unregistered");
}

void AccountCore::renew()
{
    // libre 1.1.0 cannot send a refresh on demand: a new registration
    // replaces the old one (which unregisters first when it was in force).
    reg_ = static_cast<struct sipreg*>(mem_deref(reg_));
    reg_challenges_ = 0;
    start();
}

AccountInfo AccountCore::info() const
{
    std::lock_guard lock(mutex_);
    return info_;
}

void AccountCore::set_state(bool active, int status, std::string text)
{
    {
        std::lock_guard lock(mutex_);
        info_.regIsActive = active;
        info_.regStatus = status;
        info_.regStatusText = std::move(text);
    }
    core_->signal_event();
}

int AccountCore::register_auth(char** username, char** password, const char* realm, void* arg)
{
    auto* self = static_cast<AccountCore*>(arg);
    if (++self->reg_challenges_ > kMaxChallenges)
        return EAUTH;
    return self->credentials(username, password, realm);
}

int AccountCore::credentials(char** username, char** password, const char* realm) const
{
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

void AccountCore::response_handler(int err, const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<AccountCore*>(arg);
    if (err || !msg || msg->scode >= 200)
        self->reg_challenges_ = 0;   // the next attempt may answer challenges again
    if (err && msg && msg->scode >= 300) {
        // A refusal the stack gave up answering (credentials asked for again
        // and again): the server's own answer says why.
        self->set_state(false, msg->scode, std::string(msg->reason.p ? msg->reason.p : "", msg->reason.l));
        return;
    }
    if (err) {
        self->set_state(false, err == ETIMEDOUT ? 408 : 503,
                        err == ETIMEDOUT ? "Request Timeout" : std::string("Transport error: ") + std::strerror(err));
        return;
    }
    if (!msg || msg->scode < 200)
        return;
    std::string reason(msg->reason.p ? msg->reason.p : "", msg->reason.l);
    self->set_state(msg->scode < 300, msg->scode, reason);
}

} // namespace detail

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
    if (!core || !core->running)
        throw Error(ESHUTDOWN, "Account::create", "the SIP library is not running");
    auto account = std::make_shared<detail::AccountCore>(core, config, core->next_id++);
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
    auto account = std::move(core_);
    auto core = account->core();
    if (!core->running || !core->thread)
        return;
    // Asynchronous: the un-REGISTER goes out from the SIP thread. The core
    // stays in the endpoint's list: libre may still ask it for credentials.
    core->thread->post([account] { account->stop(); });
}

} // namespace voip
