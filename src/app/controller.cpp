#include "app/controller.h"

#include "app/results_feed.h"
#include "app/window_host.h"
#include "app/work_folder.h"
#include "data/logger.h"
#include "data/settings.h"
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
#include "gui/options_section.h"
#include "gui/qt_translations.h"
#include "platform/instance_lock.h"
#include "speech/vosk_model.h"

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
        [](const QString& title, const QString& text) {
            bool never = false;
            const bool yes = ask_yes_no_box(nullptr, title, text, true, "このフォルダでは今後確認しない", never);
            // Only a start without the model is remembered.
            return Controller::ModelAnswer{yes, yes && never};
        },
    };
}

// A field shows the default also for a list saved empty.
std::string keyword_or(const nlohmann::ordered_json& value, const char* fallback)
{
    if (value.is_string() && !value.get<std::string>().empty())
        return value.get<std::string>();
    return fallback;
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
        engine_.model_loader = speech::load_vosk_model;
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
    window_->on_close_callback = [this] { on_close(); };
    window_->close_protocol = [this] { on_close(); };

    campaign_->resume_at_start_up();
    results_->reload();
    return true;
}

void Controller::fill_option_fields()
{
    window_->options().set_fields({
        as_field_text(settings_->get("timeout")),
        as_field_text(settings_->get("end_time")),
        keyword_or(settings_->get("not_service"), default_keywords::not_service),
        keyword_or(settings_->get("number_error"), default_keywords::number_error),
        keyword_or(settings_->get("voicemail"), default_keywords::voicemail),
    });
    record_seconds_ = settings_->get("record_seconds");
}

void Controller::write_option_fields()
{
    const OptionFields fields = window_->options().fields();
    // A timeout Start would refuse keeps the stored one.
    if (auto timeout = parse_ring_timeout(fields.timeout))
        settings_->set("timeout", *timeout);
    settings_->set("record_seconds", record_seconds_);
    if (refused_end_time_ != std::string(trim_unicode_space(fields.end_time)))
        settings_->set("end_time", fields.end_time);
    settings_->set("not_service", fields.not_service);
    settings_->set("number_error", fields.number_error);
    settings_->set("voicemail", fields.voicemail);
    settings_->set_accounts(window_->accounts().accounts());
}

void Controller::on_close()
{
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
    if (campaign_->active() && !campaign_->end_now())
        std::cerr << "[Controller] checks still running at the close" << std::endl;
    campaign_->leave();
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
