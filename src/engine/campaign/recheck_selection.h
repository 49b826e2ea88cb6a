#pragma once

#include "data/result_rows.h"
#include "data/verdict_names.h"

#include <filesystem>
#include <stdexcept>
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

// "NO_ANSWER・話し中・…": the uncertain kinds as the operator reads them.
std::string uncertain_kinds_text();

// What a recheck leaves of the earlier rows, told wherever one is offered.
inline constexpr std::string_view kEarlierRowsKept = "これまでの結果は result.csv に残ります。";

// The result file could not be read; what() says so in Japanese.
struct ResultsUnreadable : std::runtime_error {
    ResultsUnreadable(const std::string& text, bool missing) : std::runtime_error(text), missing(missing) {}
    bool missing;   // there is no such file yet
};

// The rows of `file` to choose a recheck from. Throws ResultsUnreadable.
std::vector<ResultRow> read_rows(const std::filesystem::path& file = "result.csv");

// Whether `row` is of one of `kinds` (some of uncertain_kinds()).
bool selects(const ResultRow& row, const std::vector<std::string>& kinds);

// The numbers to check again: those whose latest row is selected, in the
// order of those rows.
std::vector<std::string> numbers_to_recheck(const std::vector<ResultRow>& rows,
                                            const std::vector<std::string>& kinds = uncertain_kinds());

} // namespace recheck
