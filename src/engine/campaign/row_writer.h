#pragma once

#include "data/check_result.h"
#include "data/result_manager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

class CampaignHost;
class Logger;
class NumberQueue;
class RunGate;

// Writes a run's rows to result.csv and the checkpoint that follows each
// row, trying again every `retry` while the file or the disk refuses; the
// run's gate hands out no new number meanwhile. A row on disk is told to
// the host with its call's recording.
class RowWriter {
public:
    // What it shares with the run: the lock, the workers' wake-up, and what
    // the lock guards.
    struct Run {
        std::mutex& lock;
        std::condition_variable& wake;
        NumberQueue& queue;
        RunGate& gate;
        const std::atomic<bool>& running;
    };

    RowWriter(Run run, Logger* logger, CampaignHost* host, std::chrono::milliseconds retry);

    // result.csv made ready for a run; throws when it cannot be.
    void create();
    // The checkpoint behind no longer counts (under the run's lock).
    void new_run();

    // The row of number `index` on disk, then the number done and the
    // checkpoint stored. False when the run stopped before the row was on
    // disk: the number is given back.
    bool write(int index, const CheckResult& row, const std::string& recording);

    // The last run stopped before the checkpoint of a row on disk could be
    // stored: the next resume may check that number again.
    bool checkpoint_behind() const;

private:
    // Runs `write` (which throws when the file or the disk refuses) until it
    // works, while no worker takes a new number; says once why the run
    // waits (`refused` words it), and once that it goes on. False when the
    // run stopped first.
    bool keep_writing(const std::function<void()>& write,
                      const std::function<std::string(const std::exception&)>& refused);
    bool write_row(const CheckResult& row, const std::string& recording);
    // The number's row is on disk: done, and the run's checkpoint stored.
    void mark_done(int index);
    void log(const std::string& message);

    Run run_;
    Logger* logger_ = nullptr;
    CampaignHost* host_ = nullptr;
    std::chrono::milliseconds retry_;
    ResultManager result_;
    bool checkpoint_behind_ = false;   // under the run's lock
};
