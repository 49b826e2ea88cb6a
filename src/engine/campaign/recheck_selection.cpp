#include "engine/campaign/recheck_selection.h"

#include "data/latest_rows.h"
#include "data/verdict_names.h"

#include <algorithm>

namespace recheck {

namespace {
constexpr std::string_view kNotANumber = "電話番号ではありません";
}

const std::vector<std::string>& uncertain_kinds()
{
    using namespace verdict_name;
    static const std::vector<std::string> kinds = {std::string(no_answer),   std::string(busy),
                                                   std::string(absent),      std::string(unreachable),
                                                   std::string(error),       std::string(kWithoutSpeech)};
    return kinds;
}

bool selects(const ResultRow& row, const std::vector<std::string>& kinds)
{
    auto wanted = [&](std::string_view kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); };
    // An entry that is no telephone number gives the same row every time.
    if (row.status == verdict_name::error && row.reason == kNotANumber)
        return false;
    // The mark goes into the voice column; rows of older runs carried it in the reason.
    if (wanted(kWithoutSpeech) && (row.voice.find(kWithoutSpeech) != std::string::npos ||
                                   row.reason.find(kWithoutSpeech) != std::string::npos))
        return true;
    const auto& uncertain = uncertain_kinds();
    return std::find(uncertain.begin(), uncertain.end(), row.status) != uncertain.end() && wanted(row.status);
}

std::vector<std::string> numbers_to_recheck(const std::vector<ResultRow>& rows, const std::vector<std::string>& kinds)
{
    std::vector<std::string> numbers;
    for (const ResultRow& row : latest_rows(rows))
        if (selects(row, kinds))
            numbers.push_back(row.number);
    return numbers;
}

} // namespace recheck
