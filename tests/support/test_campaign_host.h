#pragma once

#include "data/log_sink.h"
#include "data/result_rows.h"
#include "engine/campaign/campaign_host.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SettingsManager;

// The operation log as a test reads it: the lines without their time, and
// when each came.
struct LogLines : LogSink {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<Clock::time_point> times;

    void append_line(const std::string& line) override;
    // When the last line starting with `prefix` came.
    std::optional<Clock::time_point> last(const std::string& prefix);
    long count(const std::string& message);
    long count_starting(const std::string& prefix);
    // Waits (bounded) for a line starting with `prefix`.
    bool wait_for(const std::string& prefix, std::chrono::seconds limit = std::chrono::seconds(30));
};

// A front end whose thread is the test's: posted tasks wait until the test
// runs them; what the run tells it is kept.
struct TestCampaignHost : CampaignHost {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    std::vector<std::pair<int, int>> shown;
    std::vector<std::pair<ResultRow, std::string>> rows;   // told as written, with their recordings
    std::optional<bool> ended;                             // run_ended's `finished`
    std::vector<StartRefusal> warnings;
    SettingsManager* settings = nullptr;

    void post(std::function<void()> task) override;
    void show_progress(int value, int total) override;
    const SettingsManager* shared_settings() const override { return settings; }
    void row_written(const ResultRow& row, const std::string& recording) override;
    void run_ended(bool finished) override { ended = finished; }
    void warn(const StartRefusal& warning) override { warnings.push_back(warning); }

    // Runs the tasks posted so far.
    void run_posted();
    // Runs posted tasks as they come until `done` holds or `limit` passes.
    bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60));
};
