/*
 * Picks up a stored list where the last run left off, and stores that place again on leaving. On
 * start-up the saved position cuts the finished entries off the front of the copy, while the
 * counts shown still refer to the whole copy. On leaving, the position is parsed back out of the
 * progress text. Errors in either direction are logged or traced and do not reach the caller.
 */
#include "engine/list_resume.h"

#include "data/csv_manager.h"
#include "data/resume_store.h"
#include "engine/trace.h"

#include <cctype>

namespace {

std::size_t resume_position_from_progress(std::string_view progress_text)
{
    // "12 / 340" gives 12; a text without a slash gives 0, the start of the list.
    const std::size_t slash = progress_text.find('/');
    if (slash == std::string_view::npos)
        return 0;
    std::string_view before = progress_text.substr(0, slash);
    while (!before.empty() && std::isspace(static_cast<unsigned char>(before.front())))
        before.remove_prefix(1);
    while (!before.empty() && std::isspace(static_cast<unsigned char>(before.back())))
        before.remove_suffix(1);
    // Longer than any count: not a position we showed.
    if (before.empty() || before.size() >= 19 || before.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    // At most 18 digits get here, which unsigned long long can hold, so stoull cannot throw.
    return std::stoull(std::string(before));
}

} // namespace

std::optional<ResumedList> resume_stored_list(const LogLine& log)
{
    try {
        const std::optional<ResumeState> state = read_resume_state();
        if (!state)
            return std::nullopt;
        std::vector<std::string> numbers = CsvManager().load(state->list_file);
        ResumedList resumed;
        resumed.total = numbers.size();
        // Also true for an empty list and for a position beyond its end, so the erase below stays
        // within the vector.
        if (state->position >= resumed.total) {
            resumed.shown = resumed.total;
            log("🔄 自動レジューム：前回のタスク（全 " + std::to_string(resumed.total) + " 件）はすべて完了しています。");
            log("待機中");
            return resumed;
        }
        resumed.shown = state->position;
        resumed.first_entry = state->position;
        resumed.done = read_resume_done();
        // Position 3 of 10 leaves 7 numbers, the first of them entry 3 counted from 0, as
        // first_entry says.
        numbers.erase(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(state->position));
        resumed.numbers = std::move(numbers);
        log("🔄 自動レジューム：前回の続き（" + std::to_string(state->position) +
            "件目以降）をバックアップファイルから再開します。");
        log("待機中");
        return resumed;
    } catch (const std::exception& e) {
        log(std::string("レジューム自動ロード通知（無視して続行）: ") + e.what());
        return std::nullopt;
    }
}

void store_progress_position(std::string_view progress_text)
{
    // The text counts within the whole resume copy, which is what the next
    // resume goes by.
    const std::size_t position = resume_position_from_progress(progress_text);
    try {
        if (store_resume_position(position))
            trace("[レジュームシステム] ➔ 終了検知。画面表示に基づく正確な進捗位置（" + std::to_string(position) +
                  "件目）を保存しました。");
    } catch (const std::exception& e) {
        trace(std::string("[レジュームシステム] ") + e.what());
    }
}
