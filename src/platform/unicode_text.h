#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// White space as Unicode defines it (the White_Space property), so the
// ideographic space U+3000 counts and the zero-width space does not.
bool is_unicode_space(char32_t c);

// Decodes the code point at `pos` of UTF-8 text and moves `pos` past it. A
// malformed or cut sequence reads as U+FFFD, one byte long.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// `text` without white space at either end; malformed bytes are no space.
std::string_view trim_unicode_space(std::string_view text);

// `text` with the full-width forms of ASCII (U+FF01 to U+FF5E: "１５",
// "１８：００") as their ASCII characters, as Japanese input methods type
// digits and signs; everything else, malformed bytes too, as it is.
std::string fold_full_width_ascii(std::string_view text);
