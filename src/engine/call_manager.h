#pragma once

#include "data/account_record.h"
#include "engine/call_rate_limiter.h"
#include "engine/sip_checker.h"
#include "speech/speech_model.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CampaignHost;
class LineHealth;
class Logger;
struct LineState;
class ResultManager;
class SipClient;

// The campaign runner: holds the list of numbers and spreads it over the
// lines, one worker thread per account, each taking the next number as soon
// as its line is free.
class CallManager {
public:
    // Creates the SIP facade (and so the endpoint) and the result file writer.
    CallManager(Logger* logger, speech::ModelLoader model_loader, CheckTiming timing = {});
    ~CallManager();
    CallManager(const CallManager&) = delete;
    CallManager& operator=(const CallManager&) = delete;

    // A new list, from its first number; shows the progress at once. Never
    // while a run is active. `first_entry`: the entry of the resume copy the
    // list starts at; `done`: entries of the copy from there on that are
    // already done (a run killed part-way), which are passed over.
    void load_numbers(std::vector<std::string> list, std::size_t first_entry = 0,
                      const std::vector<std::size_t>& done = {});

    // One calling run, on the run thread: registers the lines, runs the
    // workers until the list is exhausted or a stop, and returns once every
    // worker has ended. False when registration failed or the list is empty.
    bool start();
    void worker(int line_index);

    // The next number under the position lock; nothing at the end.
    std::optional<std::string> next_number();
    // The same with its place in the list.
    std::optional<std::pair<int, std::string>> next_entry();

    // Numbers handed out and not given back (a path failure gives its
    // number back for later), and the list's length, read together.
    std::pair<int, int> position() const;
    int total() const;

    // On the host's thread: the label and bar, counting the numbers done
    // before a resumed list was loaded.
    void update_progress(int position, int count);

    // Asks the workers to end after their current numbers. A stop that comes
    // while the lines are still registering ends the run before any number.
    void stop();

    // For a program that ends now: Stop, and what the checks in progress
    // still give is dropped (no row, not marked done), so the next run
    // checks those numbers again. Any thread.
    void abandon();

    Logger* logger = nullptr;
    std::unique_ptr<SipClient> sip;
    AccountList accounts;                // set by Start before the run thread
    std::atomic<bool> running{false};
    std::unique_ptr<ResultManager> result;
    CampaignHost* app = nullptr;

    // The run waits for its lines: every line is out, or three checks in a
    // row met path failures.
    bool paused() const;

private:
    using Clock = std::chrono::steady_clock;
    enum class Take { entry, wait, none };

    void log(const std::string& message);
    void show_line(int line_index, const LineState& state);
    // After a registration pass that failed: each line idle, or failed with
    // the registrar's answer. A pass that succeeds shows its lines idle.
    void show_failed_registration();
    // Hands out the next number: one given back whose time has come, else
    // the next of the list. `wait` when numbers may still come back.
    Take take(std::pair<int, std::string>& entry, Clock::time_point& wake_at);
    // Waits until the run may hand out a number (not paused, no row
    // waiting to be written). False once the run is stopping.
    bool wait_until_calling();
    // Re-registers an out line when its time comes. False once stopping.
    bool heal(int line_index, SipLine& line, LineHealth& health);
    // Takes the line out: a lapsed registration, or with `failure` a path
    // failure, after which its next call also waits its backoff.
    void line_out(int line_index, LineHealth& health, const std::string& reason,
                  const check::PathFailure* failure = nullptr);
    void line_back(int line_index, LineHealth& health);
    // A check that met a path failure: its number goes back for later, or
    // gets its row of ERROR after three such checks while others got through.
    void path_failed(int index, const std::string& number, CheckResult result, const check::PathFailure& failure,
                     int line_index, LineHealth& health);
    // Writes the row, trying again every second while the file refuses it.
    // False when the run stopped first (the row was not written).
    bool write_row(const CheckResult& row);
    void give_back(int index, Clock::time_point not_before);
    void enter_pause(const std::string& reason);
    int real_total(int count);
    // max_calls_per_second of the shared settings, or its default.
    double max_calls_per_second() const;
    // Marks a number of the list done and stores the run's checkpoint.
    void finish(int index);

    mutable std::mutex position_lock;
    std::vector<std::string> numbers;
    int current = 0;
    // What is done, for a run killed at any moment: every number before
    // `done_up_to` and those marked beyond it. Entries of the resume copy
    // are `first_entry` + the index in `numbers`.
    std::vector<bool> finished;
    int done_up_to = 0;
    std::size_t first_entry = 0;
    std::mutex checkpoint_lock;   // checkpoints reach the files in the order they were taken
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> abandoned{false};
    CheckTiming timing;

    // Path failures and healing, under position_lock.
    struct GivenBack {
        int index;
        Clock::time_point not_before;
    };
    struct Failures {
        int count = 0;
        long verdicts_before = 0;   // verdicts of the run at the first one
    };
    std::deque<GivenBack> given_back;
    std::map<int, Failures> failures;
    long verdicts = 0;            // rows written in this list
    int in_flight = 0;            // numbers being checked
    int failure_streak = 0;       // path failures in a row, over all lines
    bool streak_pause = false;
    bool pause_logged = false;
    int lines_total = 0;
    int lines_out = 0;
    int rows_waiting = 0;
    bool write_failure_logged = false;
    std::condition_variable wake;
    CallRateLimiter call_rate;
    // Lines of the resume copy, counted once per list rather than on every
    // update: the copy only changes with an import, which loads a new list.
    std::optional<int> resume_copy_lines;
};
