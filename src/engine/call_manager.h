#pragma once

#include "data/account_record.h"
#include "engine/call_rate_limiter.h"
#include "engine/line_state.h"
#include "engine/sip_checker.h"
#include "speech/speech_model.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CampaignHost;
class Logger;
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

    // Numbers handed out and the list's length, read together.
    std::pair<int, int> position() const;
    int total() const;

    // On the host's thread: the label and bar, counting the numbers done
    // before a resumed list was loaded.
    void update_progress(int position, int count);

    // Asks the workers to end after their current numbers. A stop that comes
    // while the lines are still registering ends the run before any number.
    void stop();

    Logger* logger = nullptr;
    std::unique_ptr<SipClient> sip;
    AccountList accounts;                // set by Start before the run thread
    std::atomic<bool> running{false};
    std::unique_ptr<ResultManager> result;
    CampaignHost* app = nullptr;

private:
    void log(const std::string& message);
    void show_line(int line, LineState state);
    // After a registration pass: each line idle, or failed with its answer.
    void show_registration();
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
    CallRateLimiter call_rate;
    // Lines of the resume copy, counted once per list rather than on every
    // update: the copy only changes with an import, which loads a new list.
    std::optional<int> resume_copy_lines;
};
