#pragma once

#include "data/check_result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// An entry of a number list as it is dialled: full-width digits and signs
// in ASCII; hyphens of any kind, spaces, dots, parentheses and quotes
// removed. A leading "+" stays.
std::string normalize_phone_number(std::string_view entry);

// More digits than any dialling plan uses (E.164 allows 15; a prefix and an
// extension fit in 20).
constexpr std::size_t kMaxDialledDigits = 20;

// What a dialled number may hold beside its digits: a "+", service codes'
// "*" and "#".
constexpr std::size_t kMaxDialledLength = kMaxDialledDigits + 4;

// The number to dial for `entry`, or nothing when it is no telephone number:
// no digit, more than kMaxDialledDigits of them (or more than
// kMaxDialledLength characters), or anything left besides digits, "*", "#"
// and a leading "+" (letters, kana, kanji, a memo line).
std::optional<std::string> dialable_number(std::string_view entry);

// At most kReadableEntry characters of `entry`, then "…" when it was longer:
// what a row's cell and a log line show of an entry, however long it is.
constexpr std::size_t kReadableEntry = 40;
std::string readable_entry(std::string_view entry);

// The reason of the row of an entry that is no telephone number.
inline constexpr std::string_view kNotAPhoneNumber = "電話番号ではありません";

// The row of an entry that is no telephone number: never dialled, status
// "ERROR", reason kNotAPhoneNumber, the entry as written (cut to a readable
// length).
CheckResult not_a_phone_number_result(const std::string& entry);
