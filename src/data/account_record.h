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

// An account's four fields as the operator reads their names: the dialog's
// rows, the account list's columns and the refusals that name a field.
inline constexpr const char* kAccountFieldNames[] = {"サーバーアドレス", "内線", "SIPアカウント", "パスワード"};

// The first of the four fields (server, extension, user, password) left
// empty or blank, as an index into kAccountFieldNames; -1 when none is.
int empty_account_field(const AccountRecord& account);
