#include "engine/campaign/list_export.h"

#include "data/csv_manager.h"
#include "data/latest_rows.h"
#include "data/list_source.h"
#include "data/result_manager.h"
#include "data/utf8_text.h"
#include "engine/campaign/number_column.h"
#include "engine/check/phone_number.h"
#include "platform/atomic_file.h"
#include "platform/file_error_text.h"
#include "platform/path_text.h"
#include "platform/text_decoding.h"
#include "platform/text_encoding.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using RawRow = CsvManager::RawRow;

// As result.csv holds it: quoted where CSV needs it, and a text a
// spreadsheet would run as a formula (a far end's own words) made inert.
std::string csv_field(const std::string& text)
{
    return ResultManager::field_text(text);
}

int write_list_with_results(const fs::path& out, const std::vector<std::string>& verdicts, const fs::path& result_file)
{
    const std::optional<StoredList> stored = read_list_source();
    if (!stored)
        throw ListExportError("読み込んだリストの控えがありません。CSVを読み込み直してから出力してください。");

    std::vector<ResultRow> results;
    std::error_code missing;
    if (fs::exists(result_file, missing))
        results = read_result_file(result_file);
    const auto latest = latest_row_by_number(results);

    std::string_view body = stored->bytes;
    std::string output;
    const bool marked = body.starts_with(utf8_bom);
    if (marked) {
        body.remove_prefix(utf8_bom.size());
        output += utf8_bom;
    }
    const bool cp932 = !marked && first_invalid_utf8(body).has_value();
    auto decode = [&](std::string_view raw) -> std::string {
        if (!cp932)
            return std::string(raw);
        std::optional<std::string> text = cp932_to_utf8(raw);
        if (!text)
            throw ListExportError("読み込んだリストの控えが読めません。CSVを読み込み直してから出力してください。");
        return *text;
    };
    auto encode = [&](const std::string& text) { return cp932 ? utf8_to_cp932(text) : text; };

    const ListLayout& layout = stored->layout;
    int written = 0;
    const std::vector<RawRow> rows = CsvManager::raw_rows(body);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RawRow& row = rows[i];
        if (i == 0 && layout.has_title) {
            output.append(row.text);
            output += encode(",判定,理由,日時");
            output.append(row.line_end);
            continue;
        }
        const auto fields = CsvManager::parse_rows(decode(row.text));
        const std::string entry = fields.empty() ? std::string() : entry_of(fields.front(), layout.column);
        const ResultRow* result = nullptr;
        if (!entry.empty()) {
            auto found = latest.find(dialable_number(entry).value_or(entry));
            if (found != latest.end())
                result = &found->second;
        }
        if (!verdicts.empty() &&
            (!result || std::find(verdicts.begin(), verdicts.end(), result->status) == verdicts.end()))
            continue;
        output.append(row.text);
        // A blank line stays blank.
        if (!fields.empty() && !fields.front().empty()) {
            output += encode(result ? "," + csv_field(result->status) + "," + csv_field(result->reason) + "," +
                                          csv_field(result->datetime)
                                    : std::string(",,,"));
            ++written;
        }
        output.append(row.line_end);
    }
    write_file_atomically(out, output);
    return written;
}

} // namespace

int export_list_with_results_file(const fs::path& out, const std::vector<std::string>& verdicts, const fs::path& result_file)
{
    // Both front ends say the same of each failure.
    try {
        return write_list_with_results(out, verdicts, result_file);
    } catch (const fs::filesystem_error& e) {
        throw ListExportError(path_text(out) + " に書き込めません（" +
                              file_error_text(e.code()) + "）。別のアプリでファイルを開いていないか確認してください。");
    } catch (const std::system_error& e) {
        throw ListExportError("読み込めないファイルがあります（" + file_error_text(e.code()) + "）");
    } catch (const CsvManager::FormatError& e) {
        throw ListExportError(std::string("result.csv を読めません: ") + e.what());
    }
}
