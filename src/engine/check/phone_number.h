#pragma once

#include "data/check_result.h"

#include <optional>
#include <string>
#include <string_view>

// An entry of a number list as it is dialled: full-width digits and signs
// in ASCII; hyphens of any kind, spaces, dots, parentheses and quotes
// removed. A leading "+" stays.
std::string normalize_phone_number(std::string_view entry);

// The number to dial for `entry`, or nothing when it is no telephone number:
// no digit, or anything left besides digits, "*", "#" and a leading "+"
// (letters, kana, kanji, a memo line).
std::optional<std::string> dialable_number(std::string_view entry);

// The row of an entry that is no telephone number: never dialled, status
// "ERROR", reason "電話番号ではありません", the entry as written.
CheckResult not_a_phone_number_result(const std::string& entry);
