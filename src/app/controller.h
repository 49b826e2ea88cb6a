#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

class Logger;
class MainWindow;
class SettingsManager;

// The owner of the program's long-lived objects and the start-up and close
// sequences. One per process.
class Controller {
public:
    // Seams for the boxes the sequences show, so tests need no person.
    struct Prompts {
        std::function<void(const QString& title, const QString& text)> error;
        std::function<bool(const QString& title, const QString& text)> ask_yes_no;
    };

    Controller();
    explicit Controller(Prompts prompts);
    ~Controller();

    // Start-up up to the main loop. False when start-up cannot go on (the
    // reason has been shown); the program then ends with a non-zero code.
    bool start_up();
    // The close sequence; leaves the window open only when the operator
    // chooses to after a failed save.
    void on_close();

    int run(); // the main loop; returns the exit code

    SettingsManager& settings() { return *settings_; }
    MainWindow& window() { return *window_; }
    Logger& logger() { return *logger_; }

private:
    void fill_option_fields();
    void write_option_fields();
    void log(const std::string& message);

    Prompts prompts_;
    std::unique_ptr<SettingsManager> settings_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<Logger> logger_;
    nlohmann::ordered_json record_seconds_;
};

// The program: builds the application, runs start-up and the main loop.
int run_application(int argc, char** argv);
