#pragma once

#include "data/account_record.h"
#include "engine/check/sip_checker.h"
#include "engine/campaign/run_counts.h"
#include "engine/campaign/start_refusal.h"
#include "speech/speech_model.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CallManager;
class CampaignHost;
class LocalClock;
class Logger;
class SettingsManager;

// The life of calling runs, the same for the window and the headless
// command: the list's import and resume, Start's checks, the run thread,
// Stop, the automatic stop at the end time, the end step, and the program's
// end during a run. Owns the runner; reports through its host. Everything
// but the run thread runs on the host's thread.
class Campaign {
public:
    struct Options {
        speech::ModelLoader model_loader;        // required
        CheckTiming timing;
        std::shared_ptr<const LocalClock> clock; // default: the system's
    };

    // Creates the runner, and with it the SIP endpoint: what that creation
    // throws reaches the caller (see sip_start_refusal).
    Campaign(CampaignHost& host, Logger* logger, Options options);
    ~Campaign();
    Campaign(const Campaign&) = delete;
    Campaign& operator=(const Campaign&) = delete;

    // Start-up, before the window or the log exist: old recordings go, by
    // the stored retention period; trace lines only.
    static void clean_old_recordings(const SettingsManager& settings);
    // Saves the settings as Start (or a close) stores its fields; a failure
    // is logged and its reason returned. The run may go on with the
    // settings in memory.
    std::optional<std::string> save_settings(SettingsManager& settings);

    // Imports the list in `file` (`shown` is how the operator named it).
    // Nothing when it became the list; otherwise why not, and nothing changed.
    std::optional<StartRefusal> import_list(const std::filesystem::path& file, const std::string& shown);
    // Continues the list stored by an earlier program run; false when there
    // was none (or it could not be used, which is logged).
    bool resume_at_start_up();

    // Start's checks, in this order: the first before anything is saved.
    static std::optional<StartRefusal> check_disk();
    static std::optional<StartRefusal> check_ring_timeout(const std::string& trimmed_text);
    std::optional<StartRefusal> check_list() const;
    std::optional<StartRefusal> check_time(const std::string& end_time) const;
    std::optional<StartRefusal> check_speech_model();
    speech::SharedModel& speech_model();

    // Launches a run over `accounts` until the list ends, Stop, or the end
    // time (trimmed text, as Start accepted it). `note` is logged after
    // "架電開始" when not empty.
    void start(const AccountList& accounts, const std::string& end_time, const std::string& note = {});
    // Stop: the checks in progress finish, then the run ends.
    void stop();
    // The program ends during a run: every call in progress is cut (CANCEL
    // or BYE) and what those checks give is dropped, so their numbers are
    // checked again next time; waits up to `limit` for the run to end. True
    // when it has ended (the end step is still to run on the host's thread).
    bool stop_now(std::chrono::milliseconds limit = std::chrono::seconds(2));
    // The program ends: the resume checkpoint stays as the runs wrote it.
    void keep_checkpoint();
    // The lines leave the PBX, where the process's end would leave them
    // registered; never during a run.
    void stop_lines();

    // Numbers handed out and not given back, and the list's length.
    std::pair<int, int> position() const;
    int total() const { return position().second; }
    RunCounts counts() const;

    // From Start until the end step.
    bool active() const { return active_; }
    bool stop_requested() const { return stop_requested_; }
    // The list was worked to its end by the last run (until an import or a
    // resume with work left).
    bool all_done() const { return all_done_; }

private:
    void run(); // the run thread
    void auto_stop_check();
    void end_step();
    void report_registration_failures();
    void log(const std::string& message);

    CampaignHost& host_;
    Logger* logger_;
    std::shared_ptr<const LocalClock> clock_;
    std::unique_ptr<CallManager> runner_;

    // Host's thread only.
    bool active_ = false;
    bool stop_requested_ = false;
    bool all_done_ = false;
    std::string end_time_;
    AccountList accounts_;   // of the run; copied by the run thread

    std::thread run_thread_;
    std::mutex mutex_;
    std::condition_variable run_done_changed_;
    bool run_done_ = true;   // guarded by mutex_
};
