#pragma once

#include <optional>
#include <string>
#include <string_view>

// `bytes` read as Windows code page 932 (Shift_JIS as Japanese Windows
// writes it), as UTF-8; nothing when they are not valid CP932. The system's
// own converter does the work: iconv here, MultiByteToWideChar on Windows.
std::optional<std::string> cp932_to_utf8(std::string_view bytes);
