#pragma once

// The loop side of an account: its registration and credentials. Plain C++.

#include "voip/account.h"
#include "voip/registration.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace voip::detail {

struct Core;

class AccountCore {
public:
    AccountCore(std::shared_ptr<Core> core, AccountConfig config, int id);

    void start();       // loop
    void stop();        // loop: unregisters (Expires 0); no refresh after it
    void renew();       // loop: refreshes the binding in place at once
    void release();     // loop: drops the registration without a word, before the stack goes

    AccountInfo info() const;
    bool wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline, std::stop_token stop) const;
    const AccountConfig& config() const { return config_; }
    const std::string& user() const { return user_; }
    const std::shared_ptr<Core>& core() const { return core_; }
    int id() const { return id_; }

    // The credentials for `realm`, as libre's digest callback wants them
    // (copies it frees); EAUTH when the account has none.
    int credentials(char** username, char** password, const char* realm) const;

    // A request (a REGISTER attempt, a call) answers at most this many
    // challenges: see Registration.
    static constexpr int kMaxChallenges = Registration::kMaxChallenges;

private:
    static int register_auth(char** username, char** password, const char* realm, void* arg);
    void set_state(bool active, int status, std::string text);

    std::shared_ptr<Core> core_;
    AccountConfig config_;
    std::string user_;
    int id_;
    std::unique_ptr<Registration> registration_;  // loop

    mutable std::mutex mutex_;
    mutable std::condition_variable_any change_;
    AccountInfo info_;
};

} // namespace voip::detail
