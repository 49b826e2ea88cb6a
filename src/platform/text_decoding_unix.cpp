#include "platform/text_decoding.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

std::optional<std::string> cp932_to_utf8(std::string_view bytes)
{
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv has no CP932 converter");
    std::string out(bytes.size() * 3 + 4, '\0');
    char* in_at = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    // Every CP932 character takes at most three bytes of UTF-8, so the output
    // never runs short; any failure is a byte sequence CP932 does not have.
    const std::size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1) || in_left != 0)
        return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}
