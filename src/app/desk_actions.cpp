// The work after a run: the operator's list with the verdicts, and a run
// over the numbers whose checks said nothing sure.

#include "app/controller.h"

#include "app/chosen_path.h"
#include "app/results_feed.h"
#include "data/latest_rows.h"
#include "data/result_rows.h"
#include "engine/campaign/campaign.h"
#include "engine/campaign/list_export.h"
#include "engine/campaign/recheck_selection.h"
#include "gui/main_window.h"
#include "gui/results_section.h"
#include "platform/local_time.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

void Controller::export_list_with_results()
{
    MainWindow& w = *window_;
    if (campaign_->active())
        return;
    const std::vector<std::string> verdicts = w.results().shown_verdicts();
    const QString default_name =
        QString::fromStdString("元リスト_結果付き_" + format_local_now("%Y%m%d_%H%M") + ".csv");
    const QString chosen = w.choose_export_file ? w.choose_export_file(default_name) : QString();
    if (chosen.isEmpty())
        return;
    QString failure;
    try {
        const int rows = export_list_with_results_file(path_of(chosen), verdicts);
        QString shown = "すべての行";
        if (!verdicts.empty()) {
            shown.clear();
            for (const std::string& verdict : verdicts)
                shown += (shown.isEmpty() ? "" : "・") + QString::fromStdString(verdict);
            shown += " の行";
        }
        w.show_message(MessageKind::information, "成功",
                       QString("元のリストに結果を付けて出力しました（%1、%2行）。\n\n保存先:\n%3")
                           .arg(shown)
                           .arg(rows)
                           .arg(chosen));
        log("📂 結果付きリスト出力成功 : " + chosen.toStdString() + "（" + std::to_string(rows) + "行）");
        return;
    } catch (const ListExportError& e) {
        failure = QString::fromStdString(e.what());
    }
    w.show_message(MessageKind::error, "エラー", failure);
    log("❌ 結果付きリスト出力失敗 : " + failure.toStdString());
}

void Controller::recheck_uncertain()
{
    MainWindow& w = *window_;
    if (campaign_->active())
        return;
    std::vector<ResultRow> rows;
    try {
        rows = recheck::read_rows();
    } catch (const recheck::ResultsUnreadable& e) {
        // No file: nothing checked yet, nothing to check again.
        if (!e.missing) {
            w.show_message(MessageKind::error, "エラー", QString::fromStdString(e.what()));
            return;
        }
    }
    std::vector<std::pair<QString, int>> kinds;
    int all = 0;
    for (const std::string& kind : recheck::uncertain_kinds()) {
        const int count = static_cast<int>(recheck::numbers_to_recheck(rows, {kind}).size());
        kinds.emplace_back(QString::fromStdString(kind), count);
        all += count;
    }
    if (all == 0) {
        w.show_message(MessageKind::information, "お知らせ", "再チェックする未確定の番号はありません。");
        return;
    }
    const auto chosen = prompts_.choose_recheck ? prompts_.choose_recheck(kinds) : std::nullopt;
    if (!chosen)
        return;
    std::vector<std::string> wanted;
    for (const QString& kind : *chosen)
        wanted.push_back(kind.toStdString());
    if (auto refusal = campaign_->load_recheck(recheck::numbers_to_recheck(rows, wanted))) {
        w.show_message(MessageKind::information, QString::fromStdString(refusal->title),
                       QString::fromStdString(refusal->text));
        return;
    }
    unlock_gui_for_waiting();
    start();
}
