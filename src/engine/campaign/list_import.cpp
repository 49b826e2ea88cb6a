#include "engine/campaign/list_import.h"

#include "data/csv_manager.h"
#include "data/list_source.h"
#include "data/resume_store.h"
#include "data/utf8_text.h"
#include "platform/file_error_text.h"
#include "platform/trace.h"
#include "platform/local_time.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const fs::path kResultFile = "result.csv";

// How many result rows result.csv holds below its title row. A file that
// cannot be read as rows counts as holding one: it is kept all the same.
int held_rows(const fs::path& file)
{
    try {
        const std::string text = read_utf8_file(file);
        int rows = 0;
        for (const auto& row : CsvManager::parse_rows(text))
            if (!row.empty())
                ++rows;
        return rows > 0 ? rows - 1 : 0;
    } catch (const std::system_error&) {
        return 1;
    } catch (const Utf8Error&) {
        return 1;
    } catch (const CsvManager::FormatError&) {
        return 1;
    }
}

// One entry per line, quoted where CSV needs it.
std::string one_column_lines(const std::vector<std::string>& entries)
{
    std::string lines;
    for (const std::string& entry : entries) {
        if (entry.find_first_of(",\"\r\n") == std::string::npos) {
            lines += entry;
        } else {
            lines += '"';
            for (char c : entry)
                lines += c == '"' ? std::string("\"\"") : std::string(1, c);
            lines += '"';
        }
        lines += '\n';
    }
    return lines;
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
    if (held_rows(kResultFile) > 0) {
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

ListImport import_number_list(const fs::path& file, const LogLine& log, const ImportQuestions& ask,
                              std::optional<int> column)
{
    ListImport import;

    // The chosen file first: a file that is no list changes nothing.
    DecodedText decoded;
    std::string bytes;
    std::string lines;
    std::vector<std::vector<std::string>> rows;
    try {
        bytes = read_file_bytes(file);
        decoded = read_text_file(file);
        lines = with_lf_line_ends(decoded.text);
        rows = CsvManager::parse_rows(lines);
    } catch (const std::system_error& e) {
        trace(std::string("[CSV] ") + e.what());
        import.error = "ファイルを読み込めません（" + file_error_text(e.code()) + "）";
        return import;
    } catch (const Utf8Error& e) {
        import.error = e.what();
        return import;
    } catch (const CsvManager::FormatError& e) {
        import.error = e.what();
        return import;
    }

    if (column) {
        import.layout = layout_with_column(rows, *column);
    } else {
        ColumnSearch search = find_number_column(rows);
        if (search.found) {
            import.layout = *search.found;
        } else if (search.candidates.empty()) {
            // A list of names must never become a list of calls.
            import.error = rows.empty() ? "電話番号が1件もありません"
                                        : "電話番号が1件もありません（どの列にも電話番号として読める項目がありません）";
            return import;
        } else if (!ask.which_column) {
            import.outcome = ListImport::Outcome::needs_column;
            import.error = "1列目に電話番号がありません。電話番号の列を指定してください（候補: ";
            for (std::size_t i = 0; i < search.candidates.size(); ++i)
                import.error += (i ? "、" : "") + search.candidates[i].label();
            import.error += "）";
            import.candidates = std::move(search.candidates);
            return import;
        } else {
            const std::optional<int> chosen = ask.which_column(search.candidates);
            if (!chosen) {
                import.outcome = ListImport::Outcome::cancelled;
                return import;
            }
            import.layout = layout_with_column(rows, *chosen);
        }
    }
    const bool has_title = import.layout.has_title;
    // The numbers come from the very lines the resume copy keeps, so the
    // positions of the list and of the copy agree.
    const std::string copy = import.layout.column == 0
                                 ? std::string(has_title ? without_first_line(lines) : std::string_view(lines))
                                 : one_column_lines(numbers_in_column(rows, import.layout));
    try {
        import.numbers = CsvManager::numbers_in(copy);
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

    std::error_code exists_error;
    if (ask.replace_results && fs::exists(kResultFile, exists_error)) {
        const int held = held_rows(kResultFile);
        if (held > 0 && !ask.replace_results(held)) {
            import.outcome = ListImport::Outcome::cancelled;
            import.numbers.clear();
            return import;
        }
    }
    if (!reset_result_file(log, import.error)) {
        import.outcome = ListImport::Outcome::result_kept;
        import.numbers.clear();
        return import;
    }
    if (decoded.from_cp932)
        log("ℹ️ " + file.string() + " は UTF-8 ではないため、Shift_JIS（CP932）として読み込みました。");
    if (import.layout.column != 0)
        log("ℹ️ 電話番号の列: " + std::to_string(import.layout.column + 1) + "列目");

    try {
        // No resume.txt while the copy changes: a crash in between resumes
        // nothing rather than the new list at the old list's position.
        std::error_code ec;
        fs::remove(resume_state_path(), ec);
        write_resume_copy(copy);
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
    try {
        store_list_source(bytes, import.layout);
    } catch (const fs::filesystem_error& e) {
        // The calls need no copy; only the export with the list does.
        forget_list_source();
        log(std::string("▲ 元のリストの控えを保存できません（結果付きリストの出力は使えません）: ") + e.what());
    }
    import.outcome = ListImport::Outcome::loaded;
    return import;
}

void write_recheck_list(const std::vector<std::string>& numbers)
{
    std::error_code ec;
    fs::remove(resume_state_path(), ec);
    write_resume_copy(one_column_lines(numbers));
    store_resume_position(0);
}
