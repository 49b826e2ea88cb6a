#pragma once

#include "engine/campaign/model_installer.h"
#include "platform/http_client.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gui/speech_model_dialog.h"

class MainWindow;
class SettingsManager;

// The window's side of the speech model: the 音声認識モデル dialog and the
// state line of the operation section, with installs run on a worker
// thread of their own. Progress and the outcome reach the widgets only
// through queued calls on the GUI thread.
class SpeechModelSetup {
public:
    using HttpFactory = std::function<std::unique_ptr<platform::HttpClient>()>;

    // `save`: stores the settings; `log`: the operation log.
    SpeechModelSetup(MainWindow& window, SettingsManager& settings, std::function<void()> save,
                     std::function<void(const std::string&)> log, HttpFactory http = platform::make_http_client);
    ~SpeechModelSetup();   // cancels an install and waits for it

    SpeechModelDialog& dialog() { return *dialog_; }
    void open();
    // Opens the dialog and starts the download of `entry`.
    void download(const speech::ModelEntry& entry);
    bool busy() const { return worker_.joinable(); }

    // Reads the model folders again and shows their state.
    void refresh();
    // Why the default model cannot be used, "" when one can: for the
    // Start question and the start-up log.
    static std::string problem();

private:
    using Job = std::function<ModelInstallResult(ModelInstaller&, const ModelInstaller::Progress&,
                                                 const std::atomic<bool>& cancel)>;
    void start_job(Job job);
    void finished(const ModelInstallResult& result);
    void cancel();

    MainWindow& window_;
    SettingsManager& settings_;
    std::function<void()> save_;
    std::function<void(const std::string&)> log_;
    HttpFactory http_;
    // A child of the window, which may go first.
    QPointer<SpeechModelDialog> dialog_;
    std::atomic<bool> cancel_{false};
    std::thread worker_;
};
