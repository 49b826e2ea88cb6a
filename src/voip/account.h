#pragma once

#include "voip/error.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace voip {

namespace detail { class AccountCore; }

struct AuthCredInfo {
    std::string scheme = "digest";
    std::string realm;          // "*" answers any realm
    std::string username;
    int dataType = 0;           // 0: plain-text password
    std::string data;           // the password; never printed

    AuthCredInfo() = default;
    AuthCredInfo(std::string scheme_, std::string realm_, std::string username_, int dataType_, std::string data_)
        : scheme(std::move(scheme_)), realm(std::move(realm_)), username(std::move(username_)),
          dataType(dataType_), data(std::move(data_)) {}
};

struct AccountRegConfig {
    std::string registrarUri;   // "sip:host:port"; empty: no registration
    bool registerOnAdd = true;
    unsigned timeoutSec = 300;  // Expires asked for; libre refreshes before it runs out
    std::string contactParams;  // appended to the Contact of REGISTER, e.g. ";ext=101"
};

struct AccountSipConfig {
    std::vector<AuthCredInfo> authCreds;
};

struct AccountConfig {
    std::string idUri;          // "sip:user@host"
    AccountRegConfig regConfig;
    AccountSipConfig sipConfig;
};

struct AccountInfo {
    int id = -1;
    std::string uri;
    bool regIsConfigured = false;
    bool regIsActive = false;   // the registrar accepted the latest REGISTER
    int regStatus = 0;          // SIP status of the latest answer; 408 on time-out, 503 on a transport error;
                                // 0 while the answer is awaited
    std::string regStatusText;  // its reason; "Binding Not Kept" for a 2xx that does not list our Contact
    std::uint64_t version = 0;  // counts changes of the above: see waitForChange
};

// A SIP account: its identity, digest credentials and registration. No
// callbacks: its state is read with getInfo(), and waitForChange() sleeps
// until it changes.
class Account {
public:
    Account();
    virtual ~Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    // Needs a started endpoint; throws Error on a malformed URI or when the
    // stack refuses. Registration then proceeds on the SIP thread.
    void create(const AccountConfig& config, bool makeDefault = false);
    bool isValid() const;
    AccountInfo getInfo() const;
    // Returns once the registration state's version differs from `seen`,
    // at `deadline`, or when `stop` is asked to stop; true when it changed.
    // Throws Error before create.
    bool waitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point deadline,
                       std::stop_token stop = {}) const;
    // renew: refreshes the binding in place at once (regIsActive false and
    // regStatus 0 until the registrar answers); false: unregisters. Throws
    // Error when the endpoint is gone.
    void setRegistration(bool renew);
    // Unregisters and releases the account in the stack (the destructor does it too).
    void shutdown();

    std::shared_ptr<detail::AccountCore> core() const { return core_; }

private:
    std::shared_ptr<detail::AccountCore> core_;
};

} // namespace voip
