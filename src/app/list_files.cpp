// The handlers that move the number list and the results between the
// operator's files and the program, and the resume across program runs.

#include "app/controller.h"

#include "engine/call_manager.h"
#include "engine/list_import.h"
#include "engine/list_resume.h"
#include "app/results_feed.h"
#include "gui/main_window.h"
#include "gui/progress_section.h"
#include "platform/file_copy.h"
#include "platform/local_time.h"

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

const fs::path kResultFile = "result.csv";

fs::path path_of(const QString& chosen)
{
#ifdef _WIN32
    return fs::path(chosen.toStdWString());
#else
    return fs::path(chosen.toStdString());
#endif
}

} // namespace

void Controller::show_progress(int shown, int total)
{
    window_->show_progress(shown, total);
}

void Controller::load_csv()
{
    MainWindow& w = *window_;
    const QString chosen = w.choose_csv_file ? w.choose_csv_file() : QString();
    if (chosen.isEmpty())
        return;
    ListImport import = import_number_list(path_of(chosen), [this](const std::string& line) { log(line); });
    if (import.outcome == ListImport::Outcome::result_kept)
        return;
    all_done_ = false;
    // An unreadable list: the runner keeps its list; the backup line already told why.
    if (import.outcome == ListImport::Outcome::unreadable)
        return;
    const int count = static_cast<int>(import.numbers.size());
    runner_->load_numbers(std::move(import.numbers));
    log("CSV読込: " + chosen.toStdString());
    log("電話番号件数: " + std::to_string(count) + "件");
    show_progress(0, count);
    // The import removed result.csv: the table starts empty.
    if (results_)
        results_->reload();
    log("待機中");
}

void Controller::export_result()
{
    MainWindow& w = *window_;
    std::error_code error;
    const auto size = fs::file_size(kResultFile, error);
    if (error || size == 0) {
        w.show_message(MessageKind::warning, "警告",
                       "出力するチェック結果データがまだありません。\n架電を一度開始して結果が書き込まれてから実行してください。");
        return;
    }
    const QString default_name =
        QString::fromStdString("架電チェック結果_" + format_local_now("%Y%m%d_%H%M") + ".csv");
    const QString chosen = w.choose_export_file ? w.choose_export_file(default_name) : QString();
    if (chosen.isEmpty())
        return;
    try {
        copy_file_with_times(kResultFile, path_of(chosen));
    } catch (const std::exception& e) {
        w.show_message(MessageKind::error, "エラー",
                       QString("ファイルの出力中にエラーが発生しました。\n別のアプリでファイルを開いていないか確認してください。\n\n詳細: %1")
                           .arg(QString::fromStdString(e.what())));
        log(std::string("❌ 結果CSVエクスポート失敗 : ") + e.what());
        return;
    }
    w.show_message(MessageKind::information, "成功",
                   QString("チェック結果を正常に出力しました！\n\n保存先:\n%1").arg(chosen));
    log("📂 結果CSVエクスポート成功 : " + chosen.toStdString());
}

void Controller::resume_at_start_up()
{
    std::optional<ResumedList> resumed = resume_stored_list([this](const std::string& line) { log(line); });
    if (!resumed)
        return;
    if (!resumed->numbers.empty())
        all_done_ = false;
    runner_->load_numbers(std::move(resumed->numbers), resumed->first_entry, resumed->done);
    show_progress(static_cast<int>(resumed->shown), static_cast<int>(resumed->total));
}

void Controller::store_resume_position()
{
    store_progress_position(window_->progress().progress_text().toStdString());
}
