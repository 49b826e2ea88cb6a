#pragma once

#include "data/result_rows.h"
#include "data/verdict_names.h"

#include <string>
#include <string_view>
#include <vector>

// The rows that say nothing sure about their number: its check may give a
// verdict the next time.
namespace recheck {

// A row whose check ran without the speech model is marked with this text.
inline constexpr std::string_view kWithoutSpeech = kNotTranscribed;

// What a recheck takes unless the operator narrows it: NO_ANSWER, 話し中,
// 不在(応答なし), 回線不通, ERROR (never an entry that is no telephone
// number) and kWithoutSpeech (rows marked so, whatever their verdict).
const std::vector<std::string>& uncertain_kinds();

// Whether `row` is of one of `kinds` (some of uncertain_kinds()).
bool selects(const ResultRow& row, const std::vector<std::string>& kinds);

// The numbers to check again: those whose latest row is selected, in the
// order of those rows.
std::vector<std::string> numbers_to_recheck(const std::vector<ResultRow>& rows,
                                            const std::vector<std::string>& kinds = uncertain_kinds());

} // namespace recheck
