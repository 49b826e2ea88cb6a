#include "data/account_record.h"

#include "platform/unicode_text.h"

namespace {

std::string text_member(const nlohmann::ordered_json& value, const char* key)
{
    auto it = value.find(key);
    if (it == value.end() || it->is_null())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    // Other types become their JSON text: the number 101 reads as "101", and to_json writes it
    // back as a string.
    return it->dump();
}

} // namespace

AccountRecord AccountRecord::from_json(const nlohmann::ordered_json& value)
{
    AccountRecord record;
    if (!value.is_object())
        return record;
    record.source = value;
    record.server = text_member(value, "server");
    record.extension = text_member(value, "extension");
    record.user = text_member(value, "user");
    record.password = text_member(value, "password");
    record.status = text_member(value, "status");
    return record;
}

nlohmann::ordered_json AccountRecord::to_json() const
{
    nlohmann::ordered_json out = source.is_object() ? source : nlohmann::ordered_json::object();
    out["server"] = server;
    out["extension"] = extension;
    out["user"] = user;
    out["password"] = password;
    out["status"] = status;
    return out;
}

int empty_account_field(const AccountRecord& account)
{
    const std::string* fields[] = {&account.server, &account.extension, &account.user, &account.password};
    for (int i = 0; i < 4; ++i)
        if (trim_unicode_space(*fields[i]).empty())
            return i;
    return -1;
}
