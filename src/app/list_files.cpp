// The handlers that move the number list and the results between the
// operator's files and the program, and the resume across program runs.

#include "app/controller.h"

#include "data/csv_manager.h"
#include "data/logger.h"
#include "data/resume_store.h"
#include "engine/call_manager.h"
#include "engine/trace.h"
#include "gui/gui.h"
#include "gui/progress_bar.h"
#include "platform/file_copy.h"
#include "platform/local_time.h"

#include <QLabel>

#include <cstdio>
#include <filesystem>
#include <fstream>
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
    window_->progress_label->setText(QString("%1 / %2").arg(shown).arg(total));
    window_->progress->configure(total, shown);
}

void Controller::load_csv()
{
    MainWindow& w = *window_;
    const QString chosen = w.choose_csv_file ? w.choose_csv_file() : QString();
    if (chosen.isEmpty())
        return;
    const fs::path file = path_of(chosen);

    // A new list starts a new result file.
    std::error_code error;
    if (fs::exists(kResultFile, error)) {
        if (fs::remove(kResultFile, error)) {
            log("📂 新しいCSVファイルが読み込まれたため、前回の古い result.csv を完全に初期化しました。");
        } else {
            std::ofstream emptied(kResultFile, std::ios::binary | std::ios::trunc);
            if (!emptied)
                return;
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

    w.is_all_done = false;
    std::vector<std::string> numbers;
    try {
        // Read without the title line rather than dropping the first entry:
        // a title whose first field is empty gives no entry to drop, and the
        // first number would be lost. The list then matches the resume copy.
        numbers = has_title ? CsvManager::numbers_in(without_first_line(lines)) : csv_->load(file);
    } catch (const std::exception& e) {
        // The runner keeps its list; the backup line above already told why.
        trace(std::string("[CSV] ") + e.what());
        return;
    }
    const int count = static_cast<int>(numbers.size());
    runner_->load_numbers(std::move(numbers));
    log("CSV読込: " + chosen.toStdString());
    log("電話番号件数: " + std::to_string(count) + "件");
    show_progress(0, count);
    log("待機中");
}

void Controller::export_result()
{
    MainWindow& w = *window_;
    std::error_code error;
    const auto size = fs::file_size(kResultFile, error);
    if (error || size == 0) {
        w.show_message(MainWindow::MessageKind::warning, "警告",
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
        w.show_message(MainWindow::MessageKind::error, "エラー",
                       QString("ファイルの出力中にエラーが発生しました。\n別のアプリでファイルを開いていないか確認してください。\n\n詳細: %1")
                           .arg(QString::fromStdString(e.what())));
        log(std::string("❌ 結果CSVエクスポート失敗 : ") + e.what());
        return;
    }
    w.show_message(MainWindow::MessageKind::information, "成功",
                   QString("チェック結果を正常に出力しました！\n\n保存先:\n%1").arg(chosen));
    log("📂 結果CSVエクスポート成功 : " + chosen.toStdString());
}

void Controller::resume_at_start_up()
{
    try {
        const std::optional<ResumeState> state = read_resume_state();
        if (!state)
            return;
        std::vector<std::string> numbers = csv_->load(state->list_file);
        const std::size_t total = numbers.size();
        if (state->position >= total) {
            runner_->load_numbers({});
            show_progress(static_cast<int>(total), static_cast<int>(total));
            log("🔄 自動レジューム：前回のタスク（全 " + std::to_string(total) + " 件）はすべて完了しています。");
            log("待機中");
            return;
        }
        window_->is_all_done = false;
        numbers.erase(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(state->position));
        runner_->load_numbers(std::move(numbers));
        show_progress(static_cast<int>(state->position), static_cast<int>(total));
        log("🔄 自動レジューム：前回の続き（" + std::to_string(state->position) +
            "件目以降）をバックアップファイルから再開します。");
        log("待機中");
    } catch (const std::exception& e) {
        log(std::string("レジューム自動ロード通知（無視して続行）: ") + e.what());
    }
}

void Controller::store_resume_position()
{
    // The label counts within the whole resume copy, which is what the next
    // start resumes by.
    const std::string label = window_->progress_label->text().toStdString();
    std::size_t position = 0;
    const size_t slash = label.find('/');
    if (slash != std::string::npos) {
        std::string before = label.substr(0, slash);
        while (!before.empty() && std::isspace(static_cast<unsigned char>(before.front())))
            before.erase(before.begin());
        while (!before.empty() && std::isspace(static_cast<unsigned char>(before.back())))
            before.pop_back();
        if (!before.empty() && before.size() < 19 &&
            before.find_first_not_of("0123456789") == std::string::npos)
            position = std::stoull(before);
    }
    try {
        if (::store_resume_position(position))
            trace("[レジュームシステム] ➔ 終了検知。画面表示に基づく正確な進捗位置（" + std::to_string(position) +
                  "件目）を保存しました。");
    } catch (const std::exception& e) {
        trace(std::string("[レジュームシステム] ") + e.what());
    }
}
