#include "app/speech_model_setup.h"

#include "data/settings.h"
#include "gui/main_window.h"
#include "gui/operation_section.h"
#include "gui/speech_model_dialog.h"
#include "speech/model_folder_check.h"
#include "data/settings_keys.h"

#include <QMetaObject>
#include <QPointer>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

QString qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

fs::path utf8(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

QString shown(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.size()));
}

QString stage_name(ModelInstallProgress::Stage stage)
{
    switch (stage) {
    case ModelInstallProgress::Stage::downloading:
        return "ダウンロード中";
    case ModelInstallProgress::Stage::checking:
        return "確認中";
    case ModelInstallProgress::Stage::unpacking:
        return "展開中";
    case ModelInstallProgress::Stage::copying:
        return "コピー中";
    }
    return {};
}

} // namespace

SpeechModelSetup::SpeechModelSetup(MainWindow& window, SettingsManager& settings, std::function<void()> save,
                                   std::function<void(const std::string&)> log, HttpFactory http)
    : window_(window), settings_(settings), save_(std::move(save)), log_(std::move(log)), http_(std::move(http)),
      dialog_(new SpeechModelDialog(&window))
{
    QObject::connect(dialog_.data(), &SpeechModelDialog::download_requested, dialog_.data(), [this](const QString& id) {
        if (const speech::ModelEntry* entry = speech::find_model(id.toStdString()))
            download(*entry);
    });
    QObject::connect(dialog_.data(), &SpeechModelDialog::install_requested, dialog_.data(), [this](const QString& path) {
        const fs::path chosen = utf8(path.toStdString());
        log_("ℹ️ 音声認識モデルを配置します: " + path.toStdString());
        start_job([chosen](ModelInstaller& installer, const ModelInstaller::Progress& progress,
                           const std::atomic<bool>& cancel) {
            return installer.install_from(chosen, nullptr, progress, cancel);
        });
    });
    QObject::connect(dialog_.data(), &SpeechModelDialog::cancel_requested, dialog_.data(), [this] { cancel(); });
    QObject::connect(dialog_.data(), &SpeechModelDialog::ask_at_start_changed, dialog_.data(), [this](bool ask) {
        settings_.set(settings_key::ask_speech_model, ask);
        save_();
    });
    QObject::connect(&window_.operation(), &OperationSection::speech_model_requested, dialog_.data(),
                     [this] { open(); });
    refresh();
}

SpeechModelSetup::~SpeechModelSetup()
{
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
    delete dialog_.data();
}

void SpeechModelSetup::open()
{
    refresh();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void SpeechModelSetup::download(const speech::ModelEntry& entry)
{
    open();
    if (busy())
        return;
    dialog_->choose_model(qt(entry.id));
    const std::string source = ModelInstaller::source(&settings_);
    log_("ℹ️ 音声認識モデル「" + std::string(entry.title) + "」を " + source + " からダウンロードします。");
    start_job([&entry, source](ModelInstaller& installer, const ModelInstaller::Progress& progress,
                               const std::atomic<bool>& cancel) {
        return installer.fetch(entry, source, progress, cancel);
    });
}

void SpeechModelSetup::start_job(Job job)
{
    if (busy())
        return;
    cancel_ = false;
    dialog_->set_busy(true);
    QPointer<SpeechModelDialog> dialog(dialog_);
    worker_ = std::thread([this, job = std::move(job), dialog, http = http_()]() mutable {
        ModelInstaller installer(std::move(http));
        auto progress = [dialog](const ModelInstallProgress& p) {
            const QString text = QString::fromStdString(format_install_progress(p));
            QMetaObject::invokeMethod(
                dialog.data(),
                [dialog, p, text] {
                    if (dialog)
                        dialog->set_progress(stage_name(p.stage), p.done, p.total, text);
                },
                Qt::QueuedConnection);
        };
        ModelInstallResult result = job(installer, progress, cancel_);
        QMetaObject::invokeMethod(
            dialog.data(), [this, result] { finished(result); }, Qt::QueuedConnection);
    });
}

void SpeechModelSetup::finished(const ModelInstallResult& result)
{
    if (worker_.joinable())
        worker_.join();
    log_((result.ok ? "✅ " : "❌ ") + result.message);
    refresh();
    QString message = QString::fromStdString(result.message);
    if (result.ok)
        message += "\n「開始」で、このモデルを使って架電できます。";
    dialog_->show_outcome(result.ok, message);
}

void SpeechModelSetup::cancel()
{
    cancel_ = true;
}

void SpeechModelSetup::refresh()
{
    const fs::path working = fs::current_path();
    std::vector<SpeechModelDialog::ModelRow> rows;
    for (const speech::ModelEntry& entry : speech::model_catalog()) {
        const fs::path folder = working / utf8(entry.folder);
        const auto state = speech::check_model_folder(entry, folder);
        QString text = state.usable() ? "インストール済み"
                       : state.kind == speech::ModelFolderState::Kind::missing
                           ? "なし"
                           : QString("使えません（%1）").arg(QString::fromStdString(state.why));
        rows.push_back({qt(entry.id), qt(entry.title), text, shown(folder), state.usable()});
    }
    dialog_->set_models(rows);
    dialog_->set_ask_at_start(settings_.get(settings_key::ask_speech_model) != false);
    const std::string why = problem();
    window_.operation().set_speech_model_state(why.empty() ? QString("音声認識モデル: %1").arg(qt(speech::installed_model(working)->title))
                                                           : QString("⚠️ %1").arg(QString::fromStdString(why)),
                                               why.empty());
}

std::string SpeechModelSetup::problem()
{
    const fs::path working = fs::current_path();
    if (speech::installed_model(working))
        return {};
    const speech::ModelEntry& entry = speech::default_model();
    const auto state = speech::check_model_folder(entry, working / utf8(entry.folder));
    if (state.kind == speech::ModelFolderState::Kind::missing)
        return "音声認識モデルがありません（フォルダ " + std::string(entry.folder) + " がありません）。";
    return "音声認識モデルのフォルダ " + std::string(entry.folder) + " は使えません: " + state.why + "。";
}
