#pragma once

#include <string>
#include <string_view>

// UTF-8 `text` in Windows code page 932, as a spreadsheet program on
// Japanese Windows reads it. A character CP932 lacks becomes "?", so a
// verdict written beside an operator's list never fails for one sign.
std::string utf8_to_cp932(std::string_view text);
