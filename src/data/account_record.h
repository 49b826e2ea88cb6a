#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// One SIP account as kept in the settings and shown in the account list.
struct AccountRecord {
    std::string server;     // "host:port"
    std::string extension;
    std::string user;
    std::string password;   // plain text in memory only
    std::string status;

    // The record as read from the file: its member order and any member we
    // do not know are written back unchanged.
    nlohmann::ordered_json source = nlohmann::ordered_json::object();

    static AccountRecord from_json(const nlohmann::ordered_json& value);
    nlohmann::ordered_json to_json() const;
};

using AccountList = std::vector<AccountRecord>;
