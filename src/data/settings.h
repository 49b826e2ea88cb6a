#pragma once

#include "data/account_record.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

// The program's settings, backed by config/settings.json in the working
// directory. One store per process; every operation takes the mutex, so the
// GUI thread and the workers may share it.
class SettingsManager {
public:
    using Json = nlohmann::ordered_json;

    // A settings file that exists but cannot be used. Never overwritten.
    struct LoadError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // How long a call rings before it counts as not answered, in seconds.
    static constexpr int kDefaultRingTimeout = 15;
    // New calls a campaign starts per second over all its lines; 0: no cap.
    static constexpr int kDefaultMaxCallsPerSecond = 10;

    static const std::filesystem::path& file_path();   // config/settings.json
    static const std::filesystem::path& key_path();    // config/secret.key

    SettingsManager(); // load() then set_default(); throws LoadError

    Json load() const;
    void save();       // throws std::exception on failure; memory keeps every change
    Json get(const std::string& key) const;  // null when absent
    void set(const std::string& key, Json value);
    void set_default();
    AccountList get_accounts() const;
    void set_accounts(const AccountList& accounts);

private:
    std::string render_locked() const;

    mutable std::mutex mutex;
    Json data;
};
