#include "app/controller.h"

#include "app/results_feed.h"
#include "app/speech_model_setup.h"
#include "app/window_host.h"
#include "app/work_folder.h"
#include "data/logger.h"
#include "data/settings.h"
#include "data/settings_keys.h"
#include "engine/campaign/calling_hours.h"
#include "engine/campaign/campaign.h"
#include "engine/campaign/refusals.h"
#include "engine/check/default_keywords.h"
#include "engine/check/ring_timeout.h"
#include "platform/trace.h"
#include "platform/unicode_text.h"
#include "gui/account_section.h"
#include "gui/log_pane.h"
#include "gui/log_section.h"
#include "gui/main_window.h"
#include "gui/operation_section.h"
#include "gui/keyword_dialog.h"
#include "gui/options_section.h"
#include "gui/qt_translations.h"
#include "gui/recheck_dialog.h"
#include "gui/results_actions.h"
#include "gui/results_window.h"
#include "platform/instance_lock.h"
#include "speech/announcement_class.h"
#include "speech/model_loader.h"

#include <QApplication>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

Controller::Prompts message_box_prompts()
{
    return {
        [](const QString& title, const QString& text) { show_message_box(nullptr, MessageKind::error, title, text); },
        [](const QString& title, const QString& text) { return ask_yes_no_box(nullptr, title, text, false); },
        [](const QString& title, const QString& text) { return ask_speech_model_question(nullptr, title, text); },
        [](const QString& title, const QString& text, const QStringList& items) {
            return choose_item_box(nullptr, title, text, items);
        },
        [](const std::vector<std::pair<QString, int>>& kinds) {
            std::vector<RecheckDialog::Kind> shown;
            for (const auto& [name, numbers] : kinds)
                shown.push_back({name, numbers});
            return RecheckDialog::ask(shown, nullptr);
        },
    };
}

// A field shows the default while the settings hold no list; a list saved
// empty stays empty, since that turns its class off.
std::string keyword_or(const nlohmann::ordered_json& value, std::string_view fallback)
{
    if (value.is_string())
        return value.get<std::string>();
    return std::string(fallback);
}

std::string as_field_text(const nlohmann::ordered_json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

} // namespace

Controller::Controller() : Controller(message_box_prompts()) {}

Controller::Controller(Prompts prompts) : Controller(std::move(prompts), Engine{}) {}

Controller::Controller(Prompts prompts, Engine engine) : prompts_(std::move(prompts)), engine_(std::move(engine))
{
    if (!engine_.model_loader)
        engine_.model_loader = speech::load_model;
    if (!engine_.clock)
        engine_.clock = std::make_shared<LocalClock>();
}

Controller::~Controller()
{
    // The program never gets here with a run in progress (it ends the
    // process instead); a test that drops a controller mid-run waits for the
    // checks in progress and the end step rather than freeing what they use.
    if (campaign_ && campaign_->active()) {
        campaign_->stop();
        while (campaign_->active()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

bool Controller::start_up()
{
    // The window does not exist yet: a plain box.
    auto refuse = [this](const StartRefusal& refusal) {
        prompts_.error(QString::fromStdString(refusal.title), QString::fromStdString(refusal.text));
    };
    // Before anything touches the working directory's files.
    try {
        lock_ = InstanceLock::try_acquire();
    } catch (const std::system_error& e) {
        prompts_.error("起動エラー", QString("作業フォルダをロックできません。\n理由: %1").arg(QString::fromStdString(e.what())));
        return false;
    }
    if (!lock_) {
        prompts_.error("多重起動エラー",
                       QString("この作業フォルダは別のBrenvik（画面または brenvik-cli）が使用中です。\n"
                               "同じフォルダで同時に起動することはできません。\n\nフォルダ: %1")
                           .arg(QString::fromStdString(std::filesystem::current_path().string())));
        return false;
    }

    try {
        settings_ = std::make_unique<SettingsManager>();
    } catch (const SettingsManager::LoadError& e) {
        // Never replaced by defaults: the operator's settings stay as they are.
        refuse(settings_refusal(e));
        return false;
    }

    // Before the window and the operation log exist: it reports by trace lines only.
    Campaign::clean_old_recordings(*settings_);

    window_ = std::make_unique<MainWindow>(*settings_);

    try {
        logger_ = std::make_unique<Logger>(&window_->log().pane());
    } catch (const std::filesystem::filesystem_error& e) {
        refuse(log_folder_refusal(e));
        return false;
    }

    results_ = std::make_unique<ResultsFeed>(*window_, [this] { return campaign_->counts(); });
    host_ = std::make_unique<WindowHost>(*window_, *settings_, *results_, [this](bool) { unlock_gui_for_waiting(); });
    try {
        campaign_ = std::make_unique<Campaign>(*host_, logger_.get(),
                                               Campaign::Options{engine_.model_loader, engine_.timing, engine_.clock});
    } catch (const std::exception& e) {
        refuse(sip_start_refusal(e));
        return false;
    }
    unlock_gui_for_waiting();

    fill_option_fields();
    log("Brenvik 起動");
    log("設定を読み込みました。");

    AccountList accounts = settings_->get_accounts();
    for (AccountRecord& record : accounts)
        record.status = "登録中";
    window_->accounts().set_accounts(std::move(accounts));

    OperationSection* operation = &window_->operation();
    QObject::connect(operation, &OperationSection::import_requested, window_.get(), [this] { load_csv(); });
    QObject::connect(operation, &OperationSection::export_requested, window_.get(), [this] { export_result(); });
    QObject::connect(operation, &OperationSection::start_requested, window_.get(), [this] { start(); });
    QObject::connect(operation, &OperationSection::stop_requested, window_.get(), [this] { stop_calling(); });
    // The model's state is in the window before any call.
    model_setup_ = std::make_unique<SpeechModelSetup>(
        *window_, *settings_, [this] { campaign_->save_settings(*settings_); },
        [this](const std::string& message) { log(message); });
    ResultsActions* after_run = &window_->results_window().actions();
    QObject::connect(after_run, &ResultsActions::export_with_list_requested, window_.get(),
                     [this] { export_list_with_results(); });
    QObject::connect(after_run, &ResultsActions::recheck_requested, window_.get(), [this] { recheck_uncertain(); });
    QObject::connect(&window_->options(), &OptionsSection::keywords_requested, window_.get(),
                     [this] { edit_keywords(); });
    window_->on_close_callback = [this] { on_close(); };
    window_->close_protocol = [this] { on_close(); };

    campaign_->resume_at_start_up();
    results_->reload();
    return true;
}

void Controller::fill_option_fields()
{
    using speech::AnnouncementClass;
    window_->options().set_fields({
        as_field_text(settings_->get(settings_key::timeout)),
        as_field_text(settings_->get(settings_key::end_time)),
        keyword_or(settings_->get(settings_key::keywords(AnnouncementClass::not_in_service)),
                   default_keywords::not_service),
        keyword_or(settings_->get(settings_key::keywords(AnnouncementClass::number_error)),
                   default_keywords::number_error),
        keyword_or(settings_->get(settings_key::keywords(AnnouncementClass::voicemail)), default_keywords::voicemail),
    });
    record_seconds_ = settings_->get(settings_key::record_seconds);
}

void Controller::edit_keywords()
{
    // The window's three fields are the lists of their classes: the dialog
    // starts from what they hold now and writes back into them.
    OptionFields fields = window_->options().fields();
    auto field_of = [&fields](speech::AnnouncementClass id) -> std::string* {
        switch (id) {
        case speech::AnnouncementClass::not_in_service: return &fields.not_service;
        case speech::AnnouncementClass::number_error: return &fields.number_error;
        case speech::AnnouncementClass::voicemail: return &fields.voicemail;
        default: return nullptr;
        }
    };
    std::vector<KeywordRow> rows;
    for (const speech::AnnouncementClassInfo& info : speech::announcement_classes()) {
        const std::string key(info.settings_key);
        const std::string* field = field_of(info.id);
        rows.push_back({key, std::string(info.title),
                        field ? *field : keyword_or(settings_->get(key), info.defaults)});
    }
    KeywordDialog dialog(window_.get(), std::move(rows));
    const std::optional<std::vector<KeywordRow>> edited = dialog.show();
    if (!edited)
        return;
    const auto classes = speech::announcement_classes();
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const KeywordRow& row = (*edited)[i];
        if (std::string* field = field_of(classes[i].id))
            *field = row.text;
        settings_->set(row.key, std::string(trim_unicode_space(row.text)));
    }
    window_->options().set_fields(fields);
    if (!campaign_->save_settings(*settings_))
        log("キーワード設定を保存しました。");
}

void Controller::write_option_fields()
{
    using speech::AnnouncementClass;
    const OptionFields fields = window_->options().fields();
    // A timeout Start would refuse keeps the stored one.
    if (auto timeout = parse_ring_timeout(fields.timeout))
        settings_->set(settings_key::timeout, *timeout);
    settings_->set(settings_key::record_seconds, record_seconds_);
    if (refused_end_time_ != std::string(trim_unicode_space(fields.end_time)))
        settings_->set(settings_key::end_time, fields.end_time);
    settings_->set(settings_key::keywords(AnnouncementClass::not_in_service), fields.not_service);
    settings_->set(settings_key::keywords(AnnouncementClass::number_error), fields.number_error);
    settings_->set(settings_key::keywords(AnnouncementClass::voicemail), fields.voicemail);
    settings_->set_accounts(window_->accounts().accounts());
}

void Controller::on_close()
{
    // Closing during a run cuts the calls under way: the operator says so first.
    if (campaign_->active()) {
        const RunCounts counts = campaign_->counts();
        const bool stop = prompts_.ask_yes_no(
            "終了の確認", QString("架電中です（完了 %1 / %2、通話中 %3）。\n\n"
                                  "通話中の発信を切って終了しますか？\n"
                                  "切った番号は、次回の開始時にもう一度チェックします。")
                              .arg(counts.done)
                              .arg(counts.total)
                              .arg(counts.in_progress));
        if (!stop)
            return;
    }
    write_option_fields();
    const std::optional<std::string> failure = campaign_->save_settings(*settings_);
    const bool saved = !failure;
    if (failure) {
        bool close_anyway = prompts_.ask_yes_no(
            "保存エラー", QString("設定を保存できませんでした。\n理由: %1\n\n保存せずに終了しますか？")
                              .arg(QString::fromStdString(*failure)));
        if (!close_anyway)
            return;
    }
    // Calls still up are cut now; the numbers they were checking count as
    // not done, so the next run checks them again.
    if (campaign_->active() && !campaign_->stop_now())
        std::cerr << "[Controller] checks still running at the close" << std::endl;
    campaign_->keep_checkpoint();
    if (saved)
        log("設定を保存しました。");
    log("アプリケーションを終了します。");
    window_->destroy_window();
}

void Controller::log(const std::string& message)
{
    logger_->write(message);
}

int Controller::run()
{
    return window_->run();
}

bool Controller::run_active() const
{
    return campaign_ && campaign_->active();
}

bool Controller::is_all_done() const
{
    return campaign_ && campaign_->all_done();
}

int run_application(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    // Qt's own texts (file dialogs, Yes/No) in Japanese, as the window's are.
    const auto qt_texts = install_japanese_qt_texts();
    if (!qt_texts)
        std::cerr << "[Controller] Qt's Japanese translations (qtbase_ja.qm) are missing; its dialogs stay in English"
                  << std::endl;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != kWorkInDocumentsOption)
            continue;
        if (auto failure = enter_documents_work_folder()) {
            show_message_box(nullptr, MessageKind::error, "起動エラー", QString::fromStdString(*failure));
            return 1;
        }
    }
    Controller controller;
    if (!controller.start_up())
        return 1;
    const int code = controller.run();
    if (controller.run_active()) {
        // Closed during a calling run: its calls are down (the close cut
        // them); a check still transcribing ends with the process, and no
        // destructor may free what it still uses.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
