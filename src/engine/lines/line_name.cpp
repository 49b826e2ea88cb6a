/*
 * Builds the label from the index plus one and the extension, which is trimmed first so that one
 * made of spaces falls back to user@server.
 */
#include "engine/lines/line_name.h"

#include "platform/unicode_text.h"

std::string line_name(std::size_t index, const AccountRecord& account)
{
    const std::string_view extension = trim_unicode_space(account.extension);
    const std::string which =
        extension.empty() ? account.user + "@" + account.server : "内線 " + std::string(extension);
    return "回線" + std::to_string(index + 1) + "（" + which + "）";
}
