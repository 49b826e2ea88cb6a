// The window's side of a calling run: Start's fields and boxes, Stop, and
// the two control states. The run itself is the campaign's.

#include "app/controller.h"

#include "data/settings.h"
#include "data/utf8_text.h"
#include "engine/campaign/campaign.h"
#include "gui/gui.h"
#include "speech/no_speech_model.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <charconv>

namespace {

std::string trimmed(const QLineEdit* field)
{
    return std::string(trim_unicode_space(field->text().toStdString()));
}

} // namespace

// Start's copy of the option fields into the store, saved; the ring
// timeout has been checked already.
void Controller::copy_fields_for_start()
{
    MainWindow& w = *window_;
    const std::string timeout_text = trimmed(w.timeout_entry);
    long long timeout = 0;
    std::from_chars(timeout_text.data(), timeout_text.data() + timeout_text.size(), timeout);
    settings_->set("timeout", timeout);
    settings_->set("record_seconds", record_seconds_);
    settings_->set("end_time", trimmed(w.endtime_entry));
    settings_->set("not_service", trimmed(w.not_service_entry));
    settings_->set("number_error", trimmed(w.number_error_entry));
    settings_->set("voicemail", trimmed(w.voicemail_entry));
    settings_->set_accounts(w.accounts);
    campaign_->save_settings(*settings_);
}

void Controller::show_refusal(const StartRefusal& refusal)
{
    MainWindow& w = *window_;
    const auto kind = refusal.title == "お知らせ" ? MainWindow::MessageKind::information : MainWindow::MessageKind::error;
    w.show_message(kind, QString::fromStdString(refusal.title), QString::fromStdString(refusal.text));
    if (refusal.field == StartRefusal::Field::end_time)
        w.reveal_option_field(w.endtime_entry);
    else if (refusal.field == StartRefusal::Field::ring_timeout)
        w.reveal_option_field(w.timeout_entry);
}

void Controller::start()
{
    if (campaign_->active())
        return;
    MainWindow& w = *window_;
    // A timeout that no call could use is refused before anything is saved.
    if (auto refusal = Campaign::check_ring_timeout(trimmed(w.timeout_entry))) {
        show_refusal(*refusal);
        return;
    }
    copy_fields_for_start();
    const std::string end_time = trimmed(w.endtime_entry);
    std::optional<StartRefusal> refusal = campaign_->check_list();
    if (!refusal)
        refusal = campaign_->check_time(end_time);
    if (refusal) {
        show_refusal(*refusal);
        return;
    }
    // Without the model the operator may still run the list, every
    // recording then counting as holding no keyword; asked at every Start,
    // so a model installed meanwhile is used.
    speech::SharedModel& model = campaign_->speech_model();
    model.set_stand_in(nullptr);
    const bool without_speech = campaign_->check_speech_model().has_value();
    if (without_speech) {
        if (!prompts_.ask_yes_no("音声認識モデル", "音声認識モデルが見つかりません。キーワード判定なしで開始しますか？"))
            return;
        model.set_stand_in(std::make_shared<speech::NoSpeechModel>());
    }

    lock_gui_for_calling();
    campaign_->start(w.accounts, end_time,
                     without_speech ? "ℹ️ 音声認識モデルなしで開始します（キーワード判定なし）。" : std::string());
}

void Controller::stop_calling()
{
    campaign_->stop();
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
