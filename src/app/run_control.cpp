// The handlers that begin and end a calling run, and the two control states.

#include "app/controller.h"

#include "data/logger.h"
#include "data/settings.h"
#include "engine/call_manager.h"
#include "engine/calling_hours.h"
#include "engine/sip_client.h"
#include "engine/speech_model_check.h"
#include "speech/no_speech_model.h"
#include "gui/gui.h"
#include "data/utf8_text.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <charconv>
#include <thread>

namespace {

constexpr int kAutoStopPeriodMs = 1000;

std::string trimmed(const QLineEdit* field)
{
    return std::string(trim_unicode_space(field->text().toStdString()));
}

} // namespace

// Step 1 of Start: the option fields into the store, saved. False (and
// nothing written) when the ring timeout is text that is no whole number.
bool Controller::copy_fields_for_start()
{
    MainWindow& w = *window_;
    const std::string timeout_text = trimmed(w.timeout_entry);
    long long timeout = 0;
    if (!timeout_text.empty()) {
        const char* begin = timeout_text.data();
        const char* end = begin + timeout_text.size();
        if (*begin == '+')
            ++begin;
        auto [ptr, ec] = std::from_chars(begin, end, timeout);
        if (ec != std::errc() || ptr != end)
            return false;
    }
    settings_->set("timeout", timeout);
    settings_->set("record_seconds", record_seconds_);
    settings_->set("end_time", trimmed(w.endtime_entry));
    settings_->set("not_service", trimmed(w.not_service_entry));
    settings_->set("number_error", trimmed(w.number_error_entry));
    settings_->set("voicemail", trimmed(w.voicemail_entry));
    settings_->set_accounts(w.accounts);
    try {
        settings_->save();
    } catch (const std::exception& e) {
        // The run may go on with the settings in memory; the operator learns
        // that they were not stored.
        log(std::string("❌ 設定の保存に失敗しました: ") + e.what());
    }
    return true;
}

void Controller::start()
{
    if (run_active_)
        return;
    MainWindow& w = *window_;
    if (!copy_fields_for_start())
        return;
    if (runner_->total() == 0 || w.is_all_done) {
        w.show_message(MainWindow::MessageKind::information, "お知らせ",
                       "発信対象の電話番号データがないか、すべての件数のチェックが既に完了しています。\n\n"
                       "先に「CSV読込」ボタンからCSVファイルを取り込んでください。");
        return;
    }
    const auto now = engine_.clock->now();
    if (auto refusal = check_calling_time(now, trimmed(w.endtime_entry))) {
        w.show_message(MainWindow::MessageKind::error, QString::fromStdString(refusal->title),
                       QString::fromStdString(refusal->text));
        return;
    }
    // Without the model the operator may still run the list, every
    // recording then counting as holding no keyword; asked at every Start,
    // so a model installed meanwhile is used.
    speech::SharedModel& model = runner_->sip->speech_model();
    model.set_stand_in(nullptr);
    const bool without_speech = check_speech_model(model).has_value();
    if (without_speech) {
        if (!prompts_.ask_yes_no("音声認識モデル", "音声認識モデルが見つかりません。キーワード判定なしで開始しますか？"))
            return;
        model.set_stand_in(std::make_shared<speech::NoSpeechModel>());
    }

    lock_gui_for_calling();
    log("架電開始");
    if (without_speech)
        log("ℹ️ 音声認識モデルなしで開始します（キーワード判定なし）。");
    runner_->accounts = w.accounts;
    run_active_ = true;
    stop_requested_ = false;
    auto_stop_->start(kAutoStopPeriodMs);
    std::thread([this] { thread_wrapper(); }).detach();
}

void Controller::stop_calling()
{
    runner_->running = false;
    runner_->stop();
    if (run_active_)
        stop_requested_ = true;
    log("⚠️ 架電停止を要求しました。稼働中の全スレッドが安全に着地するのを監視しています...");
}

void Controller::auto_stop_timer()
{
    if (!run_active_ || stop_requested_)
        return;
    const std::string end = trimmed(window_->endtime_entry);
    if (end_time_reached(engine_.clock->now(), end)) {
        log("⏰ 設定された終了時間（" + end + "）に到達したため、自動停止シークエンスを起動します。");
        stop_calling();
        return;
    }
    auto_stop_->start(kAutoStopPeriodMs);
}

void Controller::thread_wrapper()
{
    try {
        runner_->start();
    } catch (const std::exception& e) {
        log(std::string("スレッド実行エラー: ") + e.what());
    }
    QMetaObject::invokeMethod(window_.get(), [this] { end_run(); }, Qt::QueuedConnection);
}

// The run thread's end step, on the GUI thread.
void Controller::end_run()
{
    MainWindow& w = *window_;
    const auto [handed_out, count] = runner_->position();
    if (handed_out < count) {
        w.is_all_done = false;
        log("ℹ️ 途中停止を検出 False（進捗: " + std::to_string(handed_out) + " / " + std::to_string(count) +
            "）。次回、続きから安全に再開できます。");
    } else {
        w.is_all_done = true;
    }
    unlock_gui_for_waiting();
    log("🏁 【全体】すべての監視処理が安全に終了しました。");
    log("待機中");
    run_active_ = false;
    auto_stop_->stop();
}

void Controller::lock_gui_for_calling()
{
    MainWindow& w = *window_;
    w.start_button->setEnabled(false);
    w.stop_button->setEnabled(true);
    for (QPushButton* button : {w.csv_button, w.export_button, w.close_button, w.sound_upload_button,
                                w.add_account_button, w.delete_account_button, w.edit_account_button})
        button->setEnabled(false);
    w.timeout_entry->setEnabled(false);
    w.endtime_entry->setEnabled(false);
    w.account_tree->setSelectionMode(QAbstractItemView::NoSelection);
}

void Controller::unlock_gui_for_waiting()
{
    MainWindow& w = *window_;
    w.start_button->setEnabled(true);
    w.stop_button->setEnabled(false);
    for (QPushButton* button : {w.csv_button, w.export_button, w.close_button, w.sound_upload_button,
                                w.add_account_button, w.delete_account_button, w.edit_account_button})
        button->setEnabled(true);
    w.timeout_entry->setEnabled(true);
    w.endtime_entry->setEnabled(true);
    w.account_tree->setSelectionMode(w.is_all_done ? QAbstractItemView::NoSelection
                                                   : QAbstractItemView::SingleSelection);
}
