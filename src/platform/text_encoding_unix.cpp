#include "platform/text_encoding.h"

#include "platform/unicode_text.h"

#include <iconv.h>
#include <stdexcept>

namespace {

// One run of characters through the converter; false when one of them has
// no CP932 form.
bool convert(iconv_t converter, std::string_view text, std::string& out)
{
    std::string buffer(text.size() * 2 + 4, '\0');
    char* in_at = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* out_at = buffer.data();
    std::size_t out_left = buffer.size();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // CP932 never takes more bytes than UTF-8 for a character.
    const std::size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
    if (done == static_cast<std::size_t>(-1) || in_left != 0)
        return false;
    out.append(buffer.data(), buffer.size() - out_left);
    return true;
}

} // namespace

std::string utf8_to_cp932(std::string_view text)
{
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv has no CP932 converter");
    std::string out;
    if (!convert(converter, text, out)) {
        out.clear();
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t start = pos;
            next_code_point(text, pos);
            if (!convert(converter, text.substr(start, pos - start), out))
                out += '?';
        }
    }
    iconv_close(converter);
    return out;
}
