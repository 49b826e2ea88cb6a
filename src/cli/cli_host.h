#pragma once

#include "engine/campaign/campaign_host.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class Console;

// The headless command as the campaign runner sees it: posted tasks wait in
// a queue that the main thread runs, progress goes to the console.
class CliHost : public CampaignHost {
public:
    CliHost(Console& console, const SettingsManager& settings);

    void post(std::function<void()> task) override;
    void show_progress(int shown, int real_total) override;
    void show_counts(const RunCounts& counts) override;
    const SettingsManager* shared_settings() const override;
    std::string how_to_import() const override;

    // On the main thread: runs the tasks posted so far, in order, after
    // waiting up to `limit` for the first. False when none came.
    bool run_posted(std::chrono::milliseconds limit);


private:
    Console& console;
    const SettingsManager& settings;
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> tasks;
    std::string progress_;
};
