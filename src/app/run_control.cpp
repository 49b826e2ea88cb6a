// The window's side of a calling run: Start's fields and boxes, Stop, and
// the two control states. The run itself is the campaign's.

#include "app/controller.h"

#include "app/results_feed.h"
#include "app/speech_model_setup.h"
#include "data/logger.h"
#include "data/settings.h"
#include "data/utf8_text.h"
#include "engine/campaign/account_check.h"
#include "engine/campaign/campaign.h"
#include "engine/check/ring_timeout.h"
#include "gui/account_section.h"
#include "gui/main_window.h"
#include "gui/options_section.h"
#include "gui/results_actions.h"
#include "gui/results_window.h"
#include "speech/model_catalog.h"
#include "speech/no_speech_model.h"
#include "data/settings_keys.h"

#include <filesystem>

namespace {

std::string trimmed(const std::string& text)
{
    return std::string(trim_unicode_space(text));
}

} // namespace

// Start's copy of the option fields into the store, saved; the ring
// timeout has been checked already. An end time Start refuses keeps the
// stored one.
void Controller::copy_fields_for_start(bool end_time_refused)
{
    const OptionFields fields = window_->options().fields();
    if (auto timeout = parse_ring_timeout(fields.timeout))
        settings_->set("timeout", *timeout);
    settings_->set("record_seconds", record_seconds_);
    if (!end_time_refused)
        settings_->set("end_time", trimmed(fields.end_time));
    settings_->set("not_service", trimmed(fields.not_service));
    settings_->set("number_error", trimmed(fields.number_error));
    settings_->set("voicemail", trimmed(fields.voicemail));
    settings_->set_accounts(window_->accounts().accounts());
    campaign_->save_settings(*settings_);
}

void Controller::show_refusal(const StartRefusal& refusal)
{
    MainWindow& w = *window_;
    const auto kind = refusal.title == "お知らせ" ? MessageKind::information : MessageKind::error;
    w.show_message(kind, QString::fromStdString(refusal.title), QString::fromStdString(refusal.text));
    if (refusal.field == StartRefusal::Field::end_time)
        w.reveal_option_field(OptionField::end_time);
    else if (refusal.field == StartRefusal::Field::ring_timeout)
        w.reveal_option_field(OptionField::timeout);
}

void Controller::start()
{
    if (campaign_->active())
        return;
    MainWindow& w = *window_;
    // A full disk and a timeout that no call could use are refused before
    // anything is saved.
    if (auto refusal = Campaign::check_disk()) {
        show_refusal(*refusal);
        return;
    }
    if (auto refusal = Campaign::check_ring_timeout(trimmed(w.options().fields().timeout))) {
        show_refusal(*refusal);
        return;
    }
    // The time is checked before the fields are saved, so a refused end
    // time is not; its box still comes after the list's.
    const std::string end_time = trimmed(w.options().fields().end_time);
    std::optional<StartRefusal> time_refusal = campaign_->check_time(end_time);
    const bool end_time_refused = time_refusal && time_refusal->field == StartRefusal::Field::end_time;
    refused_end_time_ = end_time_refused ? std::optional(end_time) : std::nullopt;
    copy_fields_for_start(end_time_refused);
    std::optional<StartRefusal> refusal = campaign_->check_list();
    if (!refusal)
        refusal = std::move(time_refusal);
    if (!refusal)
        refusal = check_accounts(w.accounts().accounts());
    if (refusal) {
        show_refusal(*refusal);
        return;
    }
    // Without the model the operator may still run the list, every
    // recording then counting as holding no keyword; asked at every Start
    // (unless the operator turned the question off for this folder), so a
    // model installed meanwhile is used.
    speech::SharedModel& model = campaign_->speech_model();
    model.set_stand_in(nullptr);
    const std::optional<StartRefusal> unloadable = campaign_->check_speech_model();
    const bool without_speech = unloadable.has_value();
    if (without_speech) {
        if (settings_->get(settings_key::ask_speech_model) != false) {
            std::string why = SpeechModelSetup::problem();
            if (why.empty())   // the folder looks whole, yet it does not load
                why = unloadable->text;
            const QString question = speech_model_question(why);
            const ModelAnswer answer =
                prompts_.ask_without_model
                    ? prompts_.ask_without_model("音声認識モデル", question)
                    : ModelAnswer{prompts_.ask_yes_no("音声認識モデル", question) ? ModelAnswer::Choice::without_speech
                                                                                 : ModelAnswer::Choice::cancel,
                                  false};
            // Getting the model ends this Start: the operator starts again
            // once it is in place.
            if (answer.choice == ModelAnswer::Choice::download)
                model_setup_->download(speech::default_model());
            else if (answer.choice == ModelAnswer::Choice::choose)
                model_setup_->open();
            if (answer.choice != ModelAnswer::Choice::without_speech)
                return;
            if (answer.never_again) {
                settings_->set(settings_key::ask_speech_model, false);
                campaign_->save_settings(*settings_);
                model_setup_->refresh();
            }
        }
        model.set_stand_in(std::make_shared<speech::NoSpeechModel>());
    }

    lock_gui_for_calling();
    results_->run_started(!without_speech);
    campaign_->start(w.accounts().accounts(), end_time,
                     without_speech ? "ℹ️ 音声認識モデルなしで開始します（キーワード判定なし）。録音のある行は、音声欄に「音声認識なし」と記録します。"
                                    : std::string());
}

void Controller::stop_calling()
{
    campaign_->stop();
}

void Controller::lock_gui_for_calling()
{
    window_->set_calling(true);
    window_->results_window().actions().set_calling(true);
}

void Controller::unlock_gui_for_waiting()
{
    window_->set_calling(false, is_all_done());
    window_->results_window().actions().set_calling(false);
}

// What is lost without the model, why there is none, and the ways on.
QString Controller::speech_model_question(const std::string& why) const
{
    const std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(speech::default_model().folder));
    const std::u8string shown = folder.u8string();
    return QString("%1\n\n"
                   "モデルなしでも、SIPの応答で決まる判定（話し中・着信拒否・NO_ANSWER・応答あり など）は行えます。\n"
                   "録音の音声認識は行わないため、次の判定はできません:\n"
                   "・アナウンスによる「無効番号」\n"
                   "・応答メッセージの言葉による「留守番電話」（発信音と応答メッセージの長さによる判定は行えます）\n"
                   "音声認識なしで続けると、録音のある行の音声欄に「音声認識なし」と記録します。\n\n"
                   "モデルは「ダウンロード」で配布元（%2）から入手するか、入手済みのフォルダ/ZIPを選んで配置できます。\n"
                   "配置先（config フォルダと同じ場所）:\n%3")
        .arg(QString::fromStdString(why),
             QString::fromStdString(ModelInstaller::source(settings_.get())),
             QString::fromUtf8(reinterpret_cast<const char*>(shown.data()), static_cast<qsizetype>(shown.size())));
}
