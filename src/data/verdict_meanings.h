#pragma once

#include <array>
#include <string_view>

// What each verdict means, in the operator's words: the window's tooltips
// read it here, and README.md's verdict table carries the same texts (a
// test holds the two in step).
struct VerdictMeaning {
    std::string_view verdict;
    std::string_view meaning;
};

// In the verdicts' reading order.
extern const std::array<VerdictMeaning, 10> kVerdictMeanings;

// The meaning of `verdict`; empty for a text that is no verdict.
std::string_view verdict_meaning(std::string_view verdict);
