#include "engine/list_import.h"

#include "data/csv_manager.h"
#include "data/resume_store.h"
#include "engine/trace.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

ListImport import_number_list(const fs::path& file, const LogLine& log)
{
    ListImport import;

    // A new list starts a new result file.
    const fs::path result_file = "result.csv";
    std::error_code error;
    if (fs::exists(result_file, error)) {
        if (fs::remove(result_file, error)) {
            log("📂 新しいCSVファイルが読み込まれたため、前回の古い result.csv を完全に初期化しました。");
        } else {
            std::ofstream emptied(result_file, std::ios::binary | std::ios::trunc);
            if (!emptied)
                return import;
        }
    }

    bool has_title = false;
    std::string lines;
    try {
        lines = read_list_lines(file);
        if (!lines.empty())
            has_title = CsvManager::is_title_line(first_line(lines));
        write_resume_copy(has_title ? without_first_line(lines) : std::string_view(lines));
        if (has_title)
            log("【CSV診断】1行目に列タイトルを検出したため、バックアップから自動除外しました。");
    } catch (const std::exception& e) {
        log(std::string("▲ CSVバックアップ生成に失敗: ") + e.what());
    }

    try {
        // Read without the title line rather than dropping the first entry:
        // a title whose first field is empty gives no entry to drop, and the
        // first number would be lost. The list then matches the resume copy.
        import.numbers =
            has_title ? CsvManager::numbers_in(without_first_line(lines)) : CsvManager().load(file);
    } catch (const std::exception& e) {
        trace(std::string("[CSV] ") + e.what());
        import.outcome = ListImport::Outcome::unreadable;
        import.error = e.what();
        return import;
    }
    import.outcome = ListImport::Outcome::loaded;
    return import;
}
