#pragma once

#include "gui/message_box.h"

#include <QWidget>

#include <functional>

class QUrl;
class ResultsActions;
class ResultsSection;
class SettingsManager;

// "チェック結果": the results in a window of their own, resizable, its size
// and place kept in the settings, with buttons that hand the working
// folder and result.csv to the system's programs.
class ResultsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 1120;
    static constexpr int kDefaultHeight = 660;
    static constexpr const char* kSettingsKey = "results_window";

    ResultsWindow(SettingsManager& settings, QWidget* parent);

    ResultsSection& section() { return *results; }
    ResultsActions& actions() { return *work; }

    // Where it was last, or the default size in the middle of the screen.
    void restore_geometry();

    void open_folder();
    void open_result_file();

    // Seams so tests need no file manager and no person.
    std::function<bool(const QUrl&)> open_url;
    ShowMessage show_message;

signals:
    void shown_changed(bool shown);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void remember_geometry();

    SettingsManager& settings;
    ResultsSection* results = nullptr;
    ResultsActions* work = nullptr;
    bool placed = false;
};
