// The handlers that move the number list and the results between the
// operator's files and the program.

#include "app/controller.h"

#include "app/chosen_path.h"
#include "app/results_feed.h"
#include "engine/campaign/campaign.h"
#include "gui/main_window.h"
#include "platform/file_copy.h"
#include "platform/local_time.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Relative, so it is looked up in the process's current directory.
const fs::path kResultFile = "result.csv";

} // namespace

void Controller::load_csv()
{
    MainWindow& w = *window_;
    const QString chosen = w.choose_csv_file ? w.choose_csv_file() : QString();
    if (chosen.isEmpty())
        return;
    ImportQuestions ask;
    ask.which_column = [this](const std::vector<ColumnCandidate>& candidates) -> std::optional<int> {
        QStringList items;
        for (const ColumnCandidate& candidate : candidates)
            items << QString::fromStdString(candidate.label());
        const std::optional<int> picked =
            prompts_.choose_item ? prompts_.choose_item("電話番号の列", "1列目に電話番号がありません。\n電話番号の列を選んでください。", items)
                                 : std::nullopt;
        if (!picked || *picked < 0 || *picked >= static_cast<int>(candidates.size()))
            return std::nullopt;
        return candidates[static_cast<std::size_t>(*picked)].column;
    };
    ask.replace_results = [this](int rows) {
        return prompts_.ask_yes_no(
            "前回の結果",
            QString("result.csv に前回のリストの結果が %1 件あります。\n\n"
                    "控えとして result_（日時）.csv に保存し、新しいリストの結果を空の result.csv から始めますか？\n"
                    "「いいえ」を選ぶと読込を中止し、何も変わりません。")
                .arg(rows));
    };
    if (auto refusal = campaign_->import_list(path_of(chosen), chosen.toStdString(), ask)) {
        // A question the operator cancelled: nothing to say.
        if (!refusal->title.empty())
            w.show_message(MessageKind::error, QString::fromStdString(refusal->title),
                           QString::fromStdString(refusal->text));
        return;
    }
    // A new list: its rows may be chosen again, and the table starts empty
    // (the import moved result.csv aside).
    unlock_gui_for_waiting();
    if (results_)
        results_->reload();
}

void Controller::export_result()
{
    MainWindow& w = *window_;
    std::error_code error;
    // With the error_code overload a missing file is reported, not thrown, so it shares the
    // warning with an empty one. The size alone is judged: a file holding just a title row passes.
    const auto size = fs::file_size(kResultFile, error);
    if (error || size == 0) {
        w.show_message(MessageKind::warning, "警告",
                       "出力するチェック結果データがまだありません。\n架電を一度開始して結果が書き込まれてから実行してください。");
        return;
    }
    // Accurate to the minute, so two exports within one minute are offered the same name.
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
