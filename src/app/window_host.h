#pragma once

#include "engine/campaign_host.h"

class MainWindow;
class SettingsManager;

// The main window as the campaign runner sees it: tasks are posted to the
// GUI thread, progress goes to the progress section, line states to its
// list of lines.
class WindowHost : public CampaignHost {
public:
    WindowHost(MainWindow& window, SettingsManager& settings);

    void post(std::function<void()> task) override;
    void show_progress(int shown, int real_total) override;
    const SettingsManager* shared_settings() const override;
    void show_line_state(int line, const LineState& state) override;

private:
    MainWindow& window;
    SettingsManager& settings;
};
