#include "engine/campaign/recheck_selection.h"

#include "data/csv_manager.h"
#include "data/latest_rows.h"
#include "data/verdict_names.h"
#include "engine/check/phone_number.h"
#include "platform/file_error_text.h"
#include "platform/path_text.h"

#include <algorithm>
#include <system_error>

namespace recheck {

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
    if (row.status == verdict_name::error && row.reason == kNotAPhoneNumber)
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

std::string uncertain_kinds_text()
{
    std::string text;
    for (const std::string& kind : uncertain_kinds())
        text += (text.empty() ? "" : "・") + kind;
    return text;
}

std::vector<ResultRow> read_rows(const std::filesystem::path& file)
{
    const std::string name = path_text(file);
    try {
        return read_result_file(file);
    } catch (const std::system_error& e) {
        throw ResultsUnreadable(name + " を読めません（" + file_error_text(e.code()) + "）",
                                e.code() == std::errc::no_such_file_or_directory);
    } catch (const CsvManager::FormatError& e) {
        throw ResultsUnreadable(name + " を読めません: " + e.what(), false);
    }
}

} // namespace recheck
