#pragma once

#include "data/result_rows.h"
#include "engine/lines/line_state.h"
#include "engine/campaign/run_counts.h"
#include "engine/campaign/start_refusal.h"

#include <functional>
#include <string>

class SettingsManager;

// What the campaign runner needs of the front end that shows it: the
// window, or the headless command.
class CampaignHost {
public:
    virtual ~CampaignHost() = default;

    // Runs `task` on the front end's own thread, after every task posted
    // before it. Callable from any thread.
    virtual void post(std::function<void()> task) = 0;

    // Shows "{shown} / {real_total}" and the bar; on the front end's thread.
    virtual void show_progress(int shown, int real_total) = 0;

    // The same during a run, with the calls under way told apart from the
    // numbers done (shown: both); on the front end's thread.
    virtual void show_counts(const RunCounts& counts)
    {
        show_progress(counts.done + counts.in_progress, counts.total);
    }

    // The process's one settings store, which the run reads each check's
    // ring timeout and keyword lists from; null when there is none.
    virtual const SettingsManager* shared_settings() const = 0;

    // The run's end step, on the front end's thread: the run has ended,
    // `finished` when its list was worked to the end. The window returns
    // its controls to waiting here.
    virtual void run_ended(bool finished) { (void)finished; }

    // Something the operator must see beyond the log (the accounts that did
    // not register); the window shows a warning box. Front end's thread.
    virtual void warn(const StartRefusal& warning) { (void)warning; }

    // How the operator imports a list with this front end, for the refusal
    // of a Start without one.
    virtual std::string how_to_import() const { return "先に「CSV読込」ボタンからCSVファイルを取り込んでください。"; }

    // Line `line` (the account's index) changed its state. Callable from any
    // thread; a front end that shows it posts to its own thread.
    virtual void show_line_state(int line, const LineState& state)
    {
        (void)line;
        (void)state;
    }

    // A row is on disk in result.csv: `row` as the file holds it, and the
    // file its call was recorded to ("" when nothing was recorded). Once per
    // row, from the worker that wrote it, before the worker's line turns
    // idle; a front end that shows it posts to its own thread.
    virtual void row_written(const ResultRow& row, const std::string& recording)
    {
        (void)row;
        (void)recording;
    }
};
