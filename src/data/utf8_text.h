#pragma once

#include "platform/unicode_text.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Text that claims to be UTF-8 and is not. The message names the file and
// the line of the first bad byte, so the operator can find it.
struct Utf8Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// Offset of the first byte that breaks UTF-8 (overlong forms, surrogates and
// code points above U+10FFFF included); none when the whole text is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

// The whole file as UTF-8 text, without a byte-order mark at its start.
// Throws std::system_error when it cannot be opened or read, Utf8Error when
// it is not UTF-8.
std::string read_utf8_file(const std::filesystem::path& file);

// A text file as UTF-8, and whether it had to be converted from CP932.
struct DecodedText {
    std::string text;
    bool from_cp932 = false;
};

// A file the operator chose, as UTF-8 without a byte-order mark: taken as
// it stands when it is UTF-8, converted when it is CP932 (what a
// spreadsheet program on Japanese Windows saves). Throws std::system_error
// when it cannot be opened or read, Utf8Error (its message in Japanese, for
// the operator) when it is neither, or holds bytes no text file has (a
// picture, a spreadsheet's own format).
DecodedText read_text_file(const std::filesystem::path& file);


