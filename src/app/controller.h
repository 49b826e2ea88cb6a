#pragma once

#include "engine/check/sip_checker.h"
#include "engine/campaign/start_refusal.h"
#include "gui/speech_model_question.h"
#include "speech/speech_model.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

class Campaign;
class InstanceLock;
class LocalClock;
class Logger;
class MainWindow;
class ResultsFeed;
class SettingsManager;
class SpeechModelSetup;
class WindowHost;

// The owner of the program's long-lived objects and the start-up and close
// sequences. One per process.
class Controller {
public:
    // Seams for the boxes the sequences show, so tests need no person.
    using ModelAnswer = SpeechModelAnswer;
    struct Prompts {
        std::function<void(const QString& title, const QString& text)> error;
        std::function<bool(const QString& title, const QString& text)> ask_yes_no;
        // The speech-model question; without one, ask_yes_no answers it.
        std::function<ModelAnswer(const QString& title, const QString& text)> ask_without_model;
        // One of `items` (its index), or nothing when cancelled.
        std::function<std::optional<int>(const QString& title, const QString& text, const QStringList& items)>
            choose_item;
        // The recheck's kinds: `kinds` with how many numbers each holds; the
        // ones chosen, or nothing when cancelled.
        std::function<std::optional<std::vector<QString>>(const std::vector<std::pair<QString, int>>& kinds)>
            choose_recheck;
    };

    // What the calling runs use; tests put a test recogniser, a clock of
    // their own and short timers here.
    struct Engine {
        speech::ModelLoader model_loader;       // default: Vosk
        std::shared_ptr<const LocalClock> clock; // default: the system's
        CheckTiming timing;
    };

    Controller();
    explicit Controller(Prompts prompts);
    Controller(Prompts prompts, Engine engine);
    ~Controller();

    // Start-up up to the main loop. False when start-up cannot go on (the
    // reason has been shown); the program then ends with a non-zero code.
    bool start_up();
    // The close sequence; leaves the window open only when the operator
    // chooses to after a failed save.
    void on_close();

    int run(); // the main loop; returns the exit code

    // Run control (run_control.cpp): the window's side of the campaign.
    void start();
    void stop_calling();
    void lock_gui_for_calling();
    void unlock_gui_for_waiting();
    bool run_active() const;
    // The loaded list has been worked to its end.
    bool is_all_done() const;

    // The number list and the results (list_files.cpp).
    void load_csv();
    void export_result();
    // The work after a run (desk_actions.cpp): the imported list with each
    // number's verdict, as the results' filter shows them; a new run over
    // the numbers that came out uncertain.
    void export_list_with_results();
    void recheck_uncertain();

    SettingsManager& settings() { return *settings_; }
    MainWindow& window() { return *window_; }
    Logger& logger() { return *logger_; }
    Campaign& campaign() { return *campaign_; }
    SpeechModelSetup& speech_model_setup() { return *model_setup_; }

private:
    QString speech_model_question(const std::string& why) const;
    void fill_option_fields();
    void write_option_fields();
    // The 「キーワード設定」 dialog: every class's list, saved on OK.
    void edit_keywords();
    void copy_fields_for_start(bool end_time_refused);
    // The box for a refusal; a refused field is shown and focused.
    void show_refusal(const StartRefusal& refusal);
    void log(const std::string& message);

    Prompts prompts_;
    Engine engine_;
    // First, so it is released last.
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<SettingsManager> settings_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<Logger> logger_;
    std::unique_ptr<ResultsFeed> results_;
    std::unique_ptr<WindowHost> host_;
    std::unique_ptr<SpeechModelSetup> model_setup_;
    // After the window and the feed its end step uses: goes first, so
    // nothing it posts outlives them.
    std::unique_ptr<Campaign> campaign_;
    nlohmann::ordered_json record_seconds_;
    // The end time (trimmed) the last Start refused: the close does not
    // store it either.
    std::optional<std::string> refused_end_time_;
};

// The program: builds the application, runs start-up and the main loop.
int run_application(int argc, char** argv);
