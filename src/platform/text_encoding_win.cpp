/*
 * Converts UTF-8 to code page 932 by way of UTF-16, calling each converter twice: once without a
 * buffer to learn the size, once to fill it.
 */
#include "platform/text_encoding.h"

#include <climits>
#include <windows.h>

std::string utf8_to_cp932(std::string_view text)
{
    // The converters take int lengths and fail on zero, so both cases end here with an empty
    // result.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return std::string();
    const int in_size = static_cast<int>(text.size());
    const int wide_size = MultiByteToWideChar(CP_UTF8, 0, text.data(), in_size, nullptr, 0);
    if (wide_size <= 0)
        return std::string();
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), in_size, wide.data(), wide_size);
    // The default character for what CP932 lacks is "?".
    const int out_size = WideCharToMultiByte(932, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    if (out_size <= 0)
        return std::string();
    std::string out(static_cast<std::size_t>(out_size), '\0');
    WideCharToMultiByte(932, 0, wide.data(), wide_size, out.data(), out_size, nullptr, nullptr);
    return out;
}
