/*
 * Turns the stored position and the copy it names into the entries still to do, and on leaving
 * gives a copy without a state file its starting position. Both functions catch standard
 * exceptions, so an unusable file costs the resume but stops neither start-up nor exit.
 */
#include "engine/campaign/list_resume.h"

#include "data/csv_manager.h"
#include "data/resume_store.h"
#include "platform/trace.h"

#include <filesystem>

namespace fs = std::filesystem;

std::optional<ResumedList> resume_stored_list(const LogLine& log)
{
    try {
        const std::optional<ResumeState> state = read_resume_state();
        if (!state)
            return std::nullopt;
        std::vector<std::string> numbers = CsvManager().load(state->list_file);
        ResumedList resumed;
        resumed.total = numbers.size();
        // A position equal to the length means finished: `numbers` stays empty while `shown` and
        // `total` agree.
        if (state->position >= resumed.total) {
            resumed.shown = resumed.total;
            log("🔄 自動レジューム：前回のタスク（全 " + std::to_string(resumed.total) + " 件）はすべて完了しています。");
            log("待機中");
            return resumed;
        }
        resumed.shown = state->position;
        resumed.first_entry = state->position;
        resumed.done = read_resume_done();
        // With 10 entries and position 4, entries 4 to 9 remain and numbers[0] is entry 4. The
        // check above keeps the position inside the vector, as erase() needs.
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

void keep_resume_checkpoint()
{
    try {
        std::error_code ec;
        if (fs::exists(resume_state_path(), ec))
            return;
        if (store_resume_position(0))
            trace("[レジュームシステム] ➔ 終了検知。進捗位置（0件目）を保存しました。");
    } catch (const std::exception& e) {
        trace(std::string("[レジュームシステム] ") + e.what());
    }
}
