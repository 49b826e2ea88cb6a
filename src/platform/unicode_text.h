#pragma once

#include <string>
#include <string_view>

// `text` (UTF-8) without the white space at both ends: ASCII blanks and
// line ends, and the Unicode spaces (U+3000 ideographic space among them).
std::string trim_white_space(std::string_view text);
