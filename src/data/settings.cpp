#include "data/settings.h"

#include "data/settings_keys.h"
#include "platform/atomic_file.h"
#include "platform/password_protector.h"

#include <fstream>
#ifdef _WIN32
#include <chrono>
#include <thread>
#endif
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using Json = SettingsManager::Json;

const fs::path& SettingsManager::file_path()
{
    static const fs::path path = fs::path("config") / "settings.json";
    return path;
}

const fs::path& SettingsManager::key_path()
{
    static const fs::path path = fs::path("config") / "secret.key";
    return path;
}

SettingsManager::SettingsManager() : data(load())
{
    set_default();
}

Json SettingsManager::load() const
{
    const fs::path& file = file_path();
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec)
        return Json::object();

    std::ifstream in(file, std::ios::binary);
#ifdef _WIN32
    // Another save replacing the file leaves its name unopenable a moment.
    for (int attempt = 0; !in && attempt < 200 && fs::exists(file, ec); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        in.open(file, std::ios::binary);
    }
#endif
    if (!in)
        throw LoadError(file.string() + ": cannot be opened");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        throw LoadError(file.string() + ": cannot be read");
    std::string text = buffer.str();

    // The JSON reader would skip a byte-order mark silently; the file format has none.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        throw LoadError(file.string() + ": starts with a byte-order mark");
    Json value;
    try {
        value = Json::parse(text);
    } catch (const Json::exception& e) {
        // Syntax errors, and numbers too large for any type (out_of_range).
        throw LoadError(file.string() + ": " + e.what());
    }
    if (!value.is_object())
        throw LoadError(file.string() + ": the top level is not an object");

    auto accounts = value.find(settings_key::accounts);
    if (accounts != value.end() && accounts->is_array()) {
        PasswordProtector protector(key_path());
        for (auto& record : *accounts) {
            if (!record.is_object())
                continue;
            auto password = record.find("password");
            if (password == record.end() || !password->is_string())
                continue;
            try {
                *password = protector.unprotect(password->get<std::string>());
            } catch (const PasswordProtector::Error& e) {
                // Unrecoverable without the key: the operator re-enters it.
                std::cerr << "[SettingsManager] password of account " << record.value("user", std::string())
                          << " cannot be restored (" << e.what() << "); it is left empty" << std::endl;
                *password = "";
            }
        }
    }
    return value;
}

std::string SettingsManager::render_locked() const
{
    Json out = data;
    auto accounts = out.find(settings_key::accounts);
    if (accounts != out.end() && accounts->is_array()) {
        PasswordProtector protector(key_path());
        for (auto& record : *accounts) {
            auto password = record.is_object() ? record.find("password") : record.end();
            if (record.is_object() && password != record.end() && password->is_string())
                *password = protector.protect(password->get<std::string>());
        }
    }
    std::string text = out.dump(4);
#ifdef _WIN32
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    text.swap(crlf);
#endif
    return text;
}

void SettingsManager::save()
{
    // Held until the file is written, so two saves cannot overlap and the file shows one single
    // state of memory.
    std::lock_guard lock(mutex);
    std::string text = render_locked();
    fs::create_directories(file_path().parent_path());
    write_file_atomically(file_path(), text);
}

Json SettingsManager::get(const std::string& key) const
{
    std::lock_guard lock(mutex);
    auto it = data.find(key);
    return it == data.end() ? Json() : *it;
}

void SettingsManager::set(const std::string& key, Json value)
{
    std::lock_guard lock(mutex);
    data[key] = std::move(value);
}

void SettingsManager::set_default()
{
    std::lock_guard lock(mutex);
    const std::pair<const char*, Json> defaults[] = {
        {settings_key::accounts, Json::array()},
        {settings_key::timeout, kDefaultRingTimeout},
        {settings_key::record_seconds, 7},
        {settings_key::end_time, ""},
        {settings_key::judge_mode, 1},
        // Added later than the others: they come last, in the order they
        // were added, so older files keep their order.
        {settings_key::fax_tone_detection, true},
        {settings_key::max_calls_per_second, kDefaultMaxCallsPerSecond},
        {settings_key::machine_detection, true},
        {settings_key::ask_speech_model, true},
    };
    for (const auto& [key, value] : defaults)
        if (!data.contains(key))
            data[key] = value;
}

AccountList SettingsManager::get_accounts() const
{
    std::lock_guard lock(mutex);
    AccountList list;
    auto it = data.find(settings_key::accounts);
    if (it == data.end() || !it->is_array())
        return list;
    for (const auto& record : *it)
        list.push_back(AccountRecord::from_json(record));
    return list;
}

void SettingsManager::set_accounts(const AccountList& accounts)
{
    Json list = Json::array();
    for (const auto& record : accounts)
        list.push_back(record.to_json());
    std::lock_guard lock(mutex);
    data[settings_key::accounts] = std::move(list);
}
