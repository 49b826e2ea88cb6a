#include "engine/campaign/list_import.h"

#include "data/csv_manager.h"
#include "data/resume_store.h"
#include "data/utf8_text.h"
#include "platform/trace.h"
#include "platform/local_time.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const fs::path kResultFile = "result.csv";

// Whether result.csv holds a result row below its title row. A file that
// cannot be read as rows counts as holding some: it is kept all the same.
bool holds_rows(const fs::path& file)
{
    try {
        const std::string text = read_utf8_file(file);
        int rows = 0;
        for (const auto& row : CsvManager::parse_rows(text))
            if (!row.empty() && ++rows > 1)
                return true;
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

// result_{YYYYmmdd_HHMMSS}.csv beside result.csv; a second import within the
// same second gets a counter rather than replacing the first copy.
fs::path kept_result_name()
{
    const std::string stamp = format_local_now("%Y%m%d_%H%M%S");
    fs::path name = kResultFile.parent_path() / ("result_" + stamp + ".csv");
    for (int n = 2; fs::exists(name); ++n)
        name = kResultFile.parent_path() / ("result_" + stamp + "_" + std::to_string(n) + ".csv");
    return name;
}

// Keeps the last run's rows and empties the way for the new list. False (and
// `error` set) when result.csv can neither be kept nor reset.
bool reset_result_file(const LogLine& log, std::string& error)
{
    std::error_code ec;
    if (!fs::exists(kResultFile, ec))
        return true;
    if (holds_rows(kResultFile)) {
        const fs::path kept = kept_result_name();
        if (!fs::copy_file(kResultFile, kept, ec)) {
            error = "前回の result.csv を控えとして保存できません（" + ec.message() + "）";
            return false;
        }
        log("📂 前回の result.csv を " + kept.string() + " として保存しました。");
    }
    if (fs::remove(kResultFile, ec)) {
        log("📂 新しいCSVファイルが読み込まれたため、前回の古い result.csv を完全に初期化しました。");
        return true;
    }
    std::ofstream emptied(kResultFile, std::ios::binary | std::ios::trunc);
    if (!emptied) {
        error = "result.csv を初期化できません。別のアプリで開いていないか確認してください";
        return false;
    }
    return true;
}

} // namespace

ListImport import_number_list(const fs::path& file, const LogLine& log)
{
    ListImport import;

    // The chosen file first: a file that is no list changes nothing.
    DecodedText decoded;
    std::string lines;
    bool has_title = false;
    try {
        decoded = read_text_file(file);
        lines = with_lf_line_ends(decoded.text);
        has_title = !lines.empty() && CsvManager::is_title_line(first_line(lines));
        // The numbers come from the very lines the resume copy keeps, so the
        // positions of the list and of the copy agree.
        import.numbers = CsvManager::numbers_in(has_title ? without_first_line(lines) : std::string_view(lines));
    } catch (const std::system_error& e) {
        trace(std::string("[CSV] ") + e.what());
        import.error = "ファイルを読み込めません（" + e.code().message() + "）";
        return import;
    } catch (const Utf8Error& e) {
        import.error = e.what();
        return import;
    } catch (const CsvManager::FormatError& e) {
        import.error = e.what();
        return import;
    }

    // A list without a number (a title line alone, blank lines) is a wrong
    // file chosen: it must not cost the last run's results.
    if (import.numbers.empty()) {
        import.error = "電話番号が1件もありません";
        return import;
    }

    if (!reset_result_file(log, import.error)) {
        import.outcome = ListImport::Outcome::result_kept;
        import.numbers.clear();
        return import;
    }
    if (decoded.from_cp932)
        log("ℹ️ " + file.string() + " は UTF-8 ではないため、Shift_JIS（CP932）として読み込みました。");

    try {
        // No resume.txt while the copy changes: a crash in between resumes
        // nothing rather than the new list at the old list's position.
        std::error_code ec;
        fs::remove(resume_state_path(), ec);
        write_resume_copy(has_title ? without_first_line(lines) : std::string_view(lines));
        store_resume_position(0);
        if (has_title)
            log("【CSV診断】1行目に列タイトルを検出したため、バックアップから自動除外しました。");
    } catch (const std::exception& e) {
        log(std::string("▲ CSVバックアップ生成に失敗: ") + e.what());
        // The last list's copy must not take this list's positions: a
        // restart would then call that list's numbers from them. Without a
        // copy no position is stored and a restart resumes nothing.
        std::error_code ec;
        fs::remove(resume_copy_path(), ec);
    }
    import.outcome = ListImport::Outcome::loaded;
    return import;
}
