#pragma once

#include "data/account_record.h"
#include "engine/campaign/call_rate_limiter.h"
#include "engine/campaign/number_queue.h"
#include "engine/campaign/row_writer.h"
#include "engine/campaign/run_counts.h"
#include "engine/campaign/run_gate.h"
#include "engine/check/sip_checker.h"
#include "speech/speech_model.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

class CampaignHost;
class LineHealth;
class Logger;
struct LineState;
class SipLine;
class SipManager;

// The campaign runner: holds the list of numbers and spreads it over the
// lines, one worker thread per account, each taking the next number as soon
// as its line is free.
class CallManager {
public:
    // Creates the line registry (and so the SIP endpoint) and the result
    // file writer; `host` may be null (no front end).
    CallManager(Logger* logger, CampaignHost* host, speech::ModelLoader model_loader, CheckTiming timing = {});
    ~CallManager();
    CallManager(const CallManager&) = delete;
    CallManager& operator=(const CallManager&) = delete;

    // A new list, from its first number; shows the progress at once. Never
    // while a run is active. `first_entry`: the entry of the resume copy the
    // list starts at; `done`: entries of the copy from there on that are
    // already done (a run killed part-way), which are passed over.
    void load_numbers(std::vector<std::string> list, std::size_t first_entry = 0,
                      const std::vector<std::size_t>& done = {});

    // One calling run over `accounts`, on the run thread: registers them as
    // lines, runs the workers until the list is exhausted or a stop, and
    // returns once every worker has ended. False when registration failed or
    // the list is empty.
    bool start(AccountList accounts);
    void worker(int line_index);

    // Numbers handed out and not given back (a path failure gives its
    // number back for later), and the list's length, read together.
    std::pair<int, int> position() const;
    int total() const;
    // Numbers done, calls under way and the real total, read together; the
    // real total as the progress last showed it.
    RunCounts counts() const;

    // On the host's thread: the label and bar, counting the numbers done
    // before a resumed list was loaded; `in_progress` of the `position`
    // numbers handed out are still being checked.
    void update_progress(int position, int count, int in_progress = 0);

    // Asks the workers to end after their current numbers. A stop that comes
    // while the lines are still registering ends the run before any number.
    void stop();

    // For a program that ends now: Stop, and what the checks in progress
    // still give is dropped (no row, not marked done), so the next run
    // checks those numbers again. Any thread.
    void stop_now();

    // Whether workers run (from the start of a run until a stop or its end).
    bool running() const { return running_; }

    // The run waits for its lines: every line is out, or path failures came
    // in a row (RunGate).
    bool paused() const;

    // The lines: whether the last registration pass registered them all,
    // why not, every call in progress ended at once, and the lines released
    // (the endpoint with them) when the program leaves.
    bool registered() const;
    // The last run stopped before the checkpoint of a row on disk could be
    // stored: the next resume may check that number again.
    bool checkpoint_behind() const;
    std::vector<std::string> registration_failures() const;
    void hangup_all();
    void stop_lines();

    // Loaded at the first check; Start asks for it first so that a missing
    // model is refused before any number is handed out.
    speech::SharedModel& speech_model() { return speech_; }

private:
    using Clock = std::chrono::steady_clock;

    void log(const std::string& message);
    void show_line(int line_index, const LineState& state);
    // Registers the accounts as lines, showing each line's state; false
    // (and said) when the pass failed.
    bool register_lines();
    // One worker per line, until every one has ended.
    void run_workers();
    // After a registration pass that failed: each line idle, or failed with
    // the registrar's answer. A pass that succeeds shows its lines idle.
    void show_failed_registration();
    // Waits until the run may hand out a number (not paused, no row
    // waiting to be written). False once the run is stopping.
    bool wait_until_calling();
    // The next number for a worker, after waiting until the run may hand
    // one out; `again` after waiting for numbers to come back.
    enum class Next { entry, again, end };
    Next next_entry(NumberQueue::Entry& entry);
    // Re-registers an out line when its time comes. False once stopping.
    bool heal(int line_index, SipLine& line, LineHealth& health);
    // Takes the line out: a lapsed registration, or with `failure` a path
    // failure, after which its next call also waits its backoff.
    void line_out(int line_index, LineHealth& health, const std::string& reason,
                  const check::PathFailure* failure = nullptr);
    void line_back(int line_index, LineHealth& health);
    // A check that met a path failure: its number goes back for later, or
    // gets its row of ERROR after three such checks while others got through.
    void path_failed(int index, const std::string& number, const check::PathFailure& failure,
                     const CheckOutcome& outcome, int line_index, LineHealth& health);
    // Places the check of `number` on the line; nothing when it failed
    // before it gave an outcome (said in the log).
    std::optional<CheckOutcome> check(int line_index, const std::string& number);
    // What a check's outcome asks for: its row, its number back for later,
    // the line out.
    void act_on(int index, const std::string& number, CheckOutcome checked, int line_index, LineHealth& health);
    // A check that ended without a row and without giving its number back:
    // it stays handed out.
    void left_without_row(int line_index);
    // A number handed out comes back unchecked, due now.
    void give_back(int index);
    // The progress as it is now, posted to the host's thread.
    void post_progress();
    // A verdict for a number handed out: its row written, the number done.
    void verdict(int index, const CheckOutcome& outcome);
    // A check that lost what the far end said (its recording could not be
    // written): no row, the number comes back later; a full disk holds the
    // run until it has room.
    void own_fault(int index, const std::string& number, const check::OwnFault& fault);
    int real_total(int count);
    // max_calls_per_second of the shared settings, or its default.
    double max_calls_per_second() const;

    Logger* logger_ = nullptr;
    CampaignHost* host_ = nullptr;
    CheckTiming timing_;
    std::unique_ptr<SipManager> lines_;
    speech::SharedModel speech_;
    AccountList accounts_;   // of the last run: its lines point into it
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> stopping_now_{false};

    // The list and the run's gate, under lock_; workers wait on `wake` for
    // numbers, the pause and rows to be written.
    mutable std::mutex lock_;
    NumberQueue queue_;
    RunGate gate_;
    // Lines of the resume copy, counted once per list rather than on every
    // update: the copy only changes with an import, which loads a new list.
    std::optional<int> resume_copy_lines_;
    std::condition_variable wake_;
    // Asked to stop by stop(): wakes a line that waits for its registrar.
    std::stop_source stop_run_;
    CallRateLimiter call_rate_;
    RowWriter rows_;
};
