#pragma once

#include "data/result_rows.h"

#include <chrono>
#include <functional>

class MainWindow;
class QTimer;

// Feeds the results section from result.csv: the rows already in the file
// at start-up, then every row as a run writes it, with the run's pace; a
// double-clicked row plays its recording.
class ResultsFeed {
public:
    // `remaining`: the numbers of the list still to call.
    ResultsFeed(MainWindow& window, std::function<int()> remaining);
    ~ResultsFeed();

    // Reads what the file holds now (all of it after an import removed it).
    void reload();
    void run_started();
    void run_ended();

private:
    void update();
    void play_row(int index);

    MainWindow& window;
    std::function<int()> remaining;
    ResultFileTail tail;
    QTimer* timer = nullptr;
    std::chrono::steady_clock::time_point started;
    int rows_at_start = 0;
    bool running = false;
};
