/*
 * Reads whole files into memory and makes sure that what comes out is UTF-8 text. Both readers get
 * the raw bytes from read_bytes(), drop a byte-order mark and run first_invalid_utf8(), which
 * steps from sequence to sequence. read_utf8_file() stops at the first bad byte, while
 * read_text_file() then tries CP932 and finally looks for control characters in the decoded text.
 * Errors in the content are reported with a line number counted from 1.
 */
#include "data/utf8_text.h"

#include "platform/text_decoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace {

bool in(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

// Length of the well-formed sequence at `pos`, or 0 when it is not one.
std::size_t sequence_length(std::string_view bytes, std::size_t pos)
{
    // Reading past the end gives 0, which no range below accepts, so a sequence cut off by the end
    // of the text counts as malformed.
    auto at = [&](std::size_t i) -> unsigned char { return pos + i < bytes.size() ? bytes[pos + i] : 0; };
    unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    auto tail = [&](std::size_t i) { return in(at(i), 0x80, 0xBF); };
    // C0 and C1 are left out: they could only start overlong forms of ASCII characters.
    if (in(lead, 0xC2, 0xDF))
        return tail(1) ? 2 : 0;
    // A second byte below A0 would encode a code point under U+0800, which has a shorter form.
    if (lead == 0xE0)
        return in(at(1), 0xA0, 0xBF) && tail(2) ? 3 : 0;
    if (lead == 0xED) // U+D800..U+DFFF are surrogates, never characters
        return in(at(1), 0x80, 0x9F) && tail(2) ? 3 : 0;
    if (in(lead, 0xE1, 0xEF))
        return tail(1) && tail(2) ? 3 : 0;
    // A second byte below 90 would encode a code point under U+10000, again an overlong form.
    if (lead == 0xF0)
        return in(at(1), 0x90, 0xBF) && tail(2) && tail(3) ? 4 : 0;
    // F4 8F BF BF is U+10FFFF, the last code point, so a second byte above 8F is out of range.
    if (lead == 0xF4)
        return in(at(1), 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
    if (in(lead, 0xF1, 0xF3))
        return tail(1) && tail(2) && tail(3) ? 4 : 0;
    // What gets here cannot start a sequence: stray continuation bytes, C0, C1 and F5 to FF.
    return 0;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes)
{
    // For 'a' followed by E3 81 82, `pos` goes 0, 1, 4 and the text is valid; without the final 82
    // the result is 1, the start of the broken sequence.
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t length = sequence_length(bytes, pos);
        if (length == 0)
            return pos;
        pos += length;
    }
    return std::nullopt;
}

namespace {

std::string read_bytes(const std::filesystem::path& file)
{
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.string().c_str(), "rb"));
    if (!in)
        throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    std::string bytes;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
        bytes.append(buffer, got);
    // fread() returns 0 both at the end and on an error; only ferror() tells a complete file from
    // one cut short.
    if (std::ferror(in.get()))
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot read " + file.string());
    return bytes;
}

std::size_t line_of(std::string_view text, std::size_t offset)
{
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// Control characters other than tab, line ends and the old end-of-file mark
// never stand in a list someone typed.
std::optional<std::size_t> first_binary_byte(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0x1A) || c == 0x7F)
            return i;
    }
    return std::nullopt;
}

} // namespace

std::string read_utf8_file(const std::filesystem::path& file)
{
    std::string bytes = read_bytes(file);
    if (bytes.starts_with(utf8_bom))
        bytes.erase(0, utf8_bom.size());
    if (auto bad = first_invalid_utf8(bytes)) {
        auto line = 1 + std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*bad), '\n');
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(bytes[*bad]));
        throw Utf8Error(file.string() + " is not UTF-8 text: byte " + hex + " in line " + std::to_string(line));
    }
    return bytes;
}

DecodedText read_text_file(const std::filesystem::path& file)
{
    std::string bytes = read_bytes(file);
    DecodedText decoded;
    // Noted before the mark is erased, because it rules out the CP932 attempt below.
    const bool marked = bytes.starts_with(utf8_bom);
    if (marked)
        bytes.erase(0, utf8_bom.size());
    const std::optional<std::size_t> bad = first_invalid_utf8(bytes);
    // A file that marks itself as UTF-8 is never taken for CP932.
    std::optional<std::string> converted = bad && !marked ? cp932_to_utf8(bytes) : std::nullopt;
    // Valid UTF-8 wins, even where the same bytes could also be read as CP932.
    if (!bad) {
        decoded.text = std::move(bytes);
    } else if (converted) {
        decoded.text = std::move(*converted);
        decoded.from_cp932 = true;
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(bytes[*bad]));
        throw Utf8Error("UTF-8 でも Shift_JIS（CP932）でもない文字があります（" + std::to_string(line_of(bytes, *bad)) +
                        "行目、バイト " + hex + "）。CSV形式で保存し直してください。");
    }
    // Needed after the decoding because NUL and other control bytes are valid UTF-8, so binary
    // data can pass the check above.
    if (auto bad = first_binary_byte(decoded.text))
        throw Utf8Error("文字のファイルではありません（" + std::to_string(line_of(decoded.text, *bad)) +
                        "行目に文字でないデータがあります）。画像や表計算ソフト独自の形式ではなく、CSV形式で保存したファイルを選んでください。");
    return decoded;
}

