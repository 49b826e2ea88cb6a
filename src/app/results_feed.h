#pragma once

#include "data/result_rows.h"
#include "engine/campaign/run_counts.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class MainWindow;
class QTimer;

// Feeds the results section: the rows of result.csv at start-up and after
// an import, then each row a run reports once it is on disk, with the run's
// pace; a double-clicked row plays its recording.
class ResultsFeed {
public:
    // `counts`: where the run stands in its list.
    ResultsFeed(MainWindow& window, std::function<RunCounts()> counts);
    ~ResultsFeed();

    // Shows what the file holds now, in place of the rows shown so far
    // (none after an import moved it aside); the last run's pace goes.
    void reload();
    // A row the run wrote, and the file its call was recorded to.
    void add(const ResultRow& row, const std::string& recording);
    // `heard`: the run has the speech model.
    void run_started(bool heard = true);
    void run_ended();
    // The pace as the run stands now (a call began or ended), and the
    // counts it shows; nothing while no run goes on.
    std::optional<RunCounts> show_pace();

private:
    void play_row(int index);
    void place_beside();

    MainWindow& window;
    std::function<RunCounts()> counts;
    // Beside each row of the section: the recording a run reported with it
    // ("" when none), or nothing for a row read from the file, whose
    // recording is looked for by its number and times.
    std::vector<std::optional<std::filesystem::path>> recordings;
    QTimer* timer = nullptr;
    std::chrono::steady_clock::time_point started;
    int rows_at_start = 0;
    bool running = false;
};
