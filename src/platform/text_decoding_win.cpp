/*
 * Converts by way of UTF-16, as Windows converts between a code page and wide text only. Each step
 * calls the system twice, first for the size and then to fill the buffer.
 */
#include "platform/text_decoding.h"

#include <climits>
#include <windows.h>

std::optional<std::string> cp932_to_utf8(std::string_view bytes)
{
    // MultiByteToWideChar reports a zero length as an error, which would make empty text look
    // invalid.
    if (bytes.empty())
        return std::string();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    const int in_size = static_cast<int>(bytes.size());
    // The flag makes an invalid sequence fail instead of being replaced.
    const int wide_size = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), in_size, nullptr, 0);
    if (wide_size <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), in_size, wide.data(), wide_size);
    const int out_size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    if (out_size <= 0)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(out_size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, out.data(), out_size, nullptr, nullptr);
    return out;
}
