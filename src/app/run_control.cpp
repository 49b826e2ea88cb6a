// The handlers that begin and end a calling run, and the two control states.

#include "app/controller.h"

#include "app/results_feed.h"

#include "data/logger.h"
#include "data/settings.h"
#include "engine/call_manager.h"
#include "engine/calling_hours.h"
#include "engine/sip_client.h"
#include "engine/speech_model_check.h"
#include "speech/no_speech_model.h"
#include "gui/account_section.h"
#include "gui/main_window.h"
#include "gui/options_section.h"
#include "data/utf8_text.h"

#include <QMetaObject>
#include <QTimer>

#include <charconv>
#include <thread>

namespace {

constexpr int kAutoStopPeriodMs = 1000;

std::string trimmed(const std::string& text)
{
    return std::string(trim_unicode_space(text));
}

} // namespace

// Step 1 of Start: the option fields into the store, saved. False (and
// nothing written) when the ring timeout is text that is no whole number.
bool Controller::copy_fields_for_start()
{
    const OptionFields fields = window_->options().fields();
    const std::string timeout_text = trimmed(fields.timeout);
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
    settings_->set("end_time", trimmed(fields.end_time));
    settings_->set("not_service", trimmed(fields.not_service));
    settings_->set("number_error", trimmed(fields.number_error));
    settings_->set("voicemail", trimmed(fields.voicemail));
    settings_->set_accounts(window_->accounts().accounts());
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
    if (runner_->total() == 0 || all_done_) {
        w.show_message(MessageKind::information, "お知らせ",
                       "発信対象の電話番号データがないか、すべての件数のチェックが既に完了しています。\n\n"
                       "先に「CSV読込」ボタンからCSVファイルを取り込んでください。");
        return;
    }
    const auto now = engine_.clock->now();
    if (auto refusal = check_calling_time(now, trimmed(w.options().fields().end_time))) {
        w.show_message(MessageKind::error, QString::fromStdString(refusal->title),
                       QString::fromStdString(refusal->text));
        return;
    }
    // Without the model the operator may still run the list, every
    // recording then counting as holding no keyword; asked at every Start
    // (unless the operator turned the question off for this folder), so a
    // model installed meanwhile is used.
    speech::SharedModel& model = runner_->sip->speech_model();
    model.set_stand_in(nullptr);
    const bool without_speech = check_speech_model(model).has_value();
    if (without_speech) {
        if (settings_->get("ask_speech_model") != false) {
            const QString question = speech_model_question();
            const ModelAnswer answer = prompts_.ask_without_model
                                           ? prompts_.ask_without_model("音声認識モデル", question)
                                           : ModelAnswer{prompts_.ask_yes_no("音声認識モデル", question), false};
            if (!answer.start)
                return;
            if (answer.never_again) {
                settings_->set("ask_speech_model", false);
                try {
                    settings_->save();
                } catch (const std::exception& e) {
                    log(std::string("❌ 設定の保存に失敗しました: ") + e.what());
                }
            }
        }
        model.set_stand_in(std::make_shared<speech::NoSpeechModel>());
    }

    lock_gui_for_calling();
    log("架電開始");
    if (without_speech)
        log("ℹ️ 音声認識モデルなしで開始します（キーワード判定なし）。");
    runner_->accounts = w.accounts().accounts();
    run_active_ = true;
    stop_requested_ = false;
    auto_stop_->start(kAutoStopPeriodMs);
    results_->run_started();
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
    const std::string end = trimmed(window_->options().fields().end_time);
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
    const auto [handed_out, count] = runner_->position();
    if (handed_out < count) {
        all_done_ = false;
        log("ℹ️ 途中停止を検出 False（進捗: " + std::to_string(handed_out) + " / " + std::to_string(count) +
            "）。次回、続きから安全に再開できます。");
    } else {
        all_done_ = true;
    }
    unlock_gui_for_waiting();
    results_->run_ended();
    log("🏁 【全体】すべての監視処理が安全に終了しました。");
    log("待機中");
    run_active_ = false;
    auto_stop_->stop();
}

void Controller::lock_gui_for_calling()
{
    window_->set_calling(true);
}

void Controller::unlock_gui_for_waiting()
{
    window_->set_calling(false, all_done_);
}

// What is lost without the model, and where it goes.
QString Controller::speech_model_question() const
{
    const std::filesystem::path folder = std::filesystem::absolute("vosk-model-small-ja-0.22");
    return QString("音声認識モデルが見つかりません。\n\n"
                   "モデルなしでも、SIPの応答で決まる判定（話し中・着信拒否・NO_ANSWER・応答あり など）は行えます。\n"
                   "録音の音声認識は行わないため、次の判定はできません:\n"
                   "・アナウンスによる「無効番号」\n"
                   "・応答メッセージによる「留守番電話」\n\n"
                   "モデルを使うには、フォルダ vosk-model-small-ja-0.22 を config フォルダと同じ場所に置いてください:\n%1\n\n"
                   "キーワード判定なしで開始しますか？")
        .arg(QString::fromStdString(folder.string()));
}
