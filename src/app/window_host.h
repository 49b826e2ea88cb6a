#pragma once

#include "engine/campaign/campaign_host.h"

class MainWindow;
class ResultsFeed;
class SettingsManager;

// The main window as the campaign sees it: tasks are posted to the GUI
// thread, progress goes to the progress section, line states to its list
// of lines, rows written to the results feed, warnings to a box.
class WindowHost : public CampaignHost {
public:
    // `ended`: the controller's part of the end step (the controls), before
    // the feed's.
    WindowHost(MainWindow& window, SettingsManager& settings, ResultsFeed& results,
               std::function<void(bool finished)> ended);

    void post(std::function<void()> task) override;
    void show_progress(int shown, int real_total) override;
    // The label counts the numbers done, as the results' counts do; the
    // calls under way are told there and in the line states.
    void show_counts(const RunCounts& counts) override;
    const SettingsManager* shared_settings() const override;
    void show_line_state(int line, const LineState& state) override;
    void row_written(const ResultRow& row, const std::string& recording) override;
    void run_ended(bool finished) override;
    void warn(const StartRefusal& warning) override;

private:
    MainWindow& window;
    SettingsManager& settings;
    ResultsFeed& results;
    std::function<void(bool finished)> ended;
};
