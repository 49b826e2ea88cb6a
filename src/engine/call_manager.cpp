/*
 * Runs a list of phone numbers through checks, with one worker thread per account. start()
 * registers the accounts, starts the workers and blocks until they have ended. A worker draws a
 * number with take(), has the SIP client check it, writes the row and only then marks it done
 * through finish(), which stores the checkpoint. A path failure sends the number back for a later
 * try and takes the line out until heal() restores it. position_lock guards the list, the counters
 * and the pause flags; waiting threads sleep on `wake`. load_numbers() must come before start(),
 * which refuses an empty list.
 */
#include "engine/call_manager.h"

#include "data/logger.h"
#include "data/result_manager.h"
#include "data/resume_store.h"
#include "data/settings.h"
#include "data/verdict_names.h"
#include "engine/campaign_host.h"
#include "engine/check_log.h"
#include "engine/line_health.h"
#include "engine/line_state.h"
#include "engine/sip_client.h"
#include "engine/sip_line.h"
#include "engine/sip_manager.h"
#include "engine/trace.h"
#include "voip/account.h"
#include "voip/error.h"

#include <algorithm>
#include <thread>

CallManager::CallManager(Logger* logger_, speech::ModelLoader model_loader, CheckTiming timing_)
    : logger(logger_),
      sip(std::make_unique<SipClient>(std::move(model_loader), timing_)),
      result(std::make_unique<ResultManager>()),
      timing(timing_)
{
}

CallManager::~CallManager() = default;

void CallManager::log(const std::string& message)
{
    if (logger)
        logger->write(message);
}

// Registration succeeds or fails for the accounts together, so each one is asked here for its own
// state. Those with an active registration show as idle, which leaves the culprits visible.
void CallManager::show_failed_registration()
{
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        LineState state{LineState::Kind::idle, {}, {}, {}};
        // Not sip->line(): that hands out lines of a registered pass only.
        const std::shared_ptr<SipLine> line = sip->manager->get_line("LINE_" + std::to_string(i));
        try {
            if (!line || !line->pj_account) {
                state = LineState{LineState::Kind::failed, {}, "アカウントを作成できません", {}};
            } else if (const voip::AccountInfo info = line->pj_account->getInfo(); !info.regIsActive) {
                const std::string refusal = registration_refusal(info);
                state = LineState{LineState::Kind::failed, {}, refusal.empty() ? "応答なし" : refusal, {}};
            }
        } catch (const voip::Error& e) {
            state = LineState{LineState::Kind::failed, {}, e.what(), {}};
        }
        show_line(static_cast<int>(i), state);
    }
}

// `first` is the entry number of list[0] in the whole resume list, and `done` uses those same
// entry numbers. Replacing the list also forgets the failures and given-back numbers of the old
// one.
void CallManager::load_numbers(std::vector<std::string> list, std::size_t first, const std::vector<std::size_t>& done)
{
    int count = 0;
    {
        std::lock_guard lock(position_lock);
        numbers = std::move(list);
        current = 0;
        count = static_cast<int>(numbers.size());
        resume_copy_lines.reset();
        first_entry = first;
        finished.assign(numbers.size(), false);
        // With first = 100, entry 103 marks finished[3]; entry 99 and entries past the end are
        // ignored.
        for (std::size_t entry : done)
            if (entry >= first && entry - first < finished.size())
                finished[entry - first] = true;
        done_up_to = 0;
        while (done_up_to < count && finished[done_up_to])
            ++done_up_to;
        given_back.clear();
        failures.clear();
        verdicts = 0;
    }
    // Outside the block above, because update_progress() takes position_lock itself.
    if (app)
        update_progress(0, count);
}

std::optional<std::string> CallManager::next_number()
{
    auto entry = next_entry();
    if (!entry)
        return std::nullopt;
    return std::move(entry->second);
}

// Hands out an entry without counting it in in_flight, unlike take(), which the workers use.
std::optional<std::pair<int, std::string>> CallManager::next_entry()
{
    std::lock_guard lock(position_lock);
    // Numbers done by a run that was killed are handed out without a call.
    while (current < static_cast<int>(numbers.size()) && finished[current])
        ++current;
    if (current >= static_cast<int>(numbers.size()))
        return std::nullopt;
    const int index = current++;
    return std::pair{index, numbers[index]};
}

void CallManager::finish(int index)
{
    // Taken before position_lock and held over the write, so checkpoints reach the disk in the
    // order they were computed and an older one cannot replace a newer one. position_lock is
    // released first, so other workers need not wait for the disk.
    std::lock_guard order(checkpoint_lock);
    std::size_t position;
    std::vector<std::size_t> beyond;
    {
        std::lock_guard lock(position_lock);
        if (index < 0 || index >= static_cast<int>(finished.size()))
            return;
        finished[index] = true;
        while (done_up_to < static_cast<int>(finished.size()) && finished[done_up_to])
            ++done_up_to;
        position = first_entry + done_up_to;
        // With first_entry = 100 and entries 0, 1 and 3 finished, the position is 102 and `beyond`
        // holds 103; entry 102 is still open.
        for (std::size_t i = done_up_to; i < finished.size(); ++i)
            if (finished[i])
                beyond.push_back(first_entry + i);
    }
    try {
        store_run_checkpoint(position, beyond);
    } catch (const std::exception& e) {
        // The run goes on; only a kill before the next checkpoint would
        // check these numbers again.
        trace(std::string("[レジュームシステム] ") + e.what());
    }
}

std::pair<int, int> CallManager::position() const
{
    std::lock_guard lock(position_lock);
    // Numbers given back count as not handed out: current = 10 with two given back gives 8.
    // start() relies on this to tell a stopped run from a finished one. Numbers being checked
    // count as handed out.
    return {current - static_cast<int>(given_back.size()), static_cast<int>(numbers.size())};
}

int CallManager::total() const
{
    return position().second;
}

void CallManager::stop()
{
    // Remembered apart from `running`, so that a stop arriving while start() still registers keeps
    // the workers from being started.
    stop_requested = true;
    running = false;
    call_rate.cancel();     // workers waiting for their turn end now
    {
        std::lock_guard lock(position_lock);   // no worker misses the wake-up
    }
    wake.notify_all();
    trace("架電処理停止");
}

void CallManager::abandon()
{
    // Set before stop(), so a worker whose call ends because of the stop already sees that its
    // outcome must be dropped.
    abandoned = true;
    stop();
}

bool CallManager::paused() const
{
    std::lock_guard lock(position_lock);
    // Paused means three path failures in a row or every line out. Rows waiting for result.csv
    // also hold back new calls, but are not reported here.
    return streak_pause || (lines_total > 0 && lines_out >= lines_total);
}

double CallManager::max_calls_per_second() const
{
    const SettingsManager* settings = app ? app->shared_settings() : nullptr;
    const SettingsManager::Json value = settings ? settings->get("max_calls_per_second") : SettingsManager::Json();
    // 0 is accepted; a negative number or another type is traced and replaced by the default,
    // while an absent key takes the default silently.
    if (value.is_number() && value.get<double>() >= 0)
        return value.get<double>();
    if (!value.is_null())
        trace("[CallManager] max_calls_per_second が不正です (" + value.dump() + ")。" +
              std::to_string(SettingsManager::kDefaultMaxCallsPerSecond) + " 件/秒で発信します");
    return SettingsManager::kDefaultMaxCallsPerSecond;
}

// Returns false when registration fails or the list is empty, and true for a finished run as well
// as for a stopped one.
bool CallManager::start()
{
    // A stop asked for before this run counts for this run only.
    struct ClearStop {
        // A destructor does the clearing, so the early returns below are covered too.
        std::atomic<bool>& flag;
        std::atomic<bool>& abandoned;
        ~ClearStop() { flag = abandoned = false; }
    } clear_stop{stop_requested, abandoned};
    call_rate.reset(max_calls_per_second());

    for (std::size_t i = 0; i < accounts.size(); ++i)
        show_line(static_cast<int>(i), LineState{LineState::Kind::registering, {}, {}, {}});
    if (!sip->register_accounts(accounts)) {
        show_failed_registration();
        log("SIP登録失敗");
        return false;
    }
    log("SIP登録完了: " + std::to_string(accounts.size()) + " アカウント");
    if (total() == 0)
        return false;
    {
        std::lock_guard lock(position_lock);
        resume_copy_lines.reset();
        // Numbers given back by an earlier run are due now.
        for (GivenBack& entry : given_back)
            entry.not_before = Clock::now();
        // These belong to one run. `failures` and `verdicts` are left alone, so a number's earlier
        // path failures still count when a stopped run is started again.
        in_flight = 0;
        failure_streak = 0;
        streak_pause = false;
        pause_logged = false;
        lines_total = static_cast<int>(accounts.size());
        lines_out = 0;
        rows_waiting = 0;
        write_failure_logged = false;
    }
    for (size_t i = 0; i < accounts.size(); ++i)
        show_line(static_cast<int>(i), LineState{LineState::Kind::idle, {}, {}, {}});
    if (!stop_requested)
        running = true;
    result->create();
    trace("架電処理開始");

    std::vector<std::thread> workers;
    // After an early stop no worker starts; the join loop has nothing to do and the run is
    // reported below as stopped.
    if (running) {
        for (size_t i = 0; i < accounts.size(); ++i)
            workers.emplace_back(&CallManager::worker, this, static_cast<int>(i));
    }
    for (auto& thread : workers)
        thread.join();

    const auto [handed_out, count] = position();
    // Something is left only after a stop. This branch returns without sip->disconnect(), which
    // belongs to the finished run.
    if (handed_out < count) {
        running = false;
        trace("架電処理は途中で安全に停止されました。");
        log("🏁 【回線】架電スレッドが安全に終了しました。");
        return true;
    }
    sip->disconnect();
    running = false;
    trace("全件終了");
    log("全件終了");
    return true;
}

void CallManager::show_line(int line_index, const LineState& state)
{
    if (app)
        app->show_line_state(line_index, state);
}

// Called under position_lock. Numbers given back and due go first, then fresh ones from the list.
// Each entry handed out raises in_flight, and the caller has to lower it once, whatever becomes of
// the number.
CallManager::Take CallManager::take(std::pair<int, std::string>& entry, Clock::time_point& wake_at)
{
    const auto now = Clock::now();
    auto due = std::find_if(given_back.begin(), given_back.end(),
                            [now](const GivenBack& g) { return g.not_before <= now; });
    if (due != given_back.end()) {
        entry = {due->index, numbers[due->index]};
        given_back.erase(due);
        ++in_flight;
        return Take::entry;
    }
    // Numbers done by a run that was killed are handed out without a call.
    while (current < static_cast<int>(numbers.size()) && finished[current])
        ++current;
    if (current < static_cast<int>(numbers.size())) {
        const int index = current++;
        entry = {index, numbers[index]};
        ++in_flight;
        return Take::entry;
    }
    if (!given_back.empty()) {
        // Nothing can be called now, so the caller sleeps until the earliest number given back
        // falls due.
        wake_at = std::min_element(given_back.begin(), given_back.end(), [](const auto& a, const auto& b) {
                      return a.not_before < b.not_before;
                  })->not_before;
        return Take::wait;
    }
    // Another line's check may still give its number back.
    wake_at = Clock::time_point::max();
    // With nothing given back and nothing in flight no number can turn up any more, so the worker
    // may end.
    return in_flight > 0 ? Take::wait : Take::none;
}

bool CallManager::wait_until_calling()
{
    std::unique_lock lock(position_lock);
    // New calls are held back while a row cannot be written, after a failure streak, or while all
    // lines are out. A stop ends the wait too, and the return value tells the two apart.
    wake.wait(lock, [this] {
        return !running || (rows_waiting == 0 && !streak_pause && !(lines_total > 0 && lines_out >= lines_total));
    });
    return running;
}

void CallManager::enter_pause(const std::string& reason)
{
    // Called under position_lock.
    if (pause_logged)
        return;
    // Logs a pause once, however many lines run into it; the flag falls when a number gets a
    // verdict or a new run starts.
    pause_logged = true;
    log("⚠️ 回線エラー: " + reason + "。回線の復旧を待っています。");
}

// `failure` is null when the registration lapsed without a failed call; otherwise its retry_after
// is passed on to the line's health.
void CallManager::line_out(int line_index, LineHealth& health, const std::string& reason,
                           const check::PathFailure* failure)
{
    const bool was_out = health.out();
    if (failure)
        health.path_failed(reason, Clock::now(), failure->retry_after);
    else
        health.take_out(reason, Clock::now());
    show_line(line_index, LineState{LineState::Kind::out, {}, reason, {}});
    std::lock_guard lock(position_lock);
    // A line that was out already must not be counted twice, or the run would look paused while
    // other lines still work.
    if (!was_out)
        ++lines_out;
    if (lines_total > 0 && lines_out >= lines_total)
        enter_pause(reason);
}

// Only for a line that line_out() has counted, since lines_out is lowered without a check.
void CallManager::line_back(int line_index, LineHealth& health)
{
    health.back_in();
    show_line(line_index, LineState{LineState::Kind::idle, {}, {}, {}});
    {
        std::lock_guard lock(position_lock);
        --lines_out;
        // The run tries again; it has recovered only once a number gets a verdict.
        streak_pause = false;
        failure_streak = 0;
    }
    wake.notify_all();
}

// Makes one attempt to register the line again. False means the run has stopped; true sends the
// worker round its loop, where health.out() decides whether another attempt is due.
bool CallManager::heal(int line_index, SipLine& line, LineHealth& health)
{
    {
        std::unique_lock lock(position_lock);
        // Sleeps until the next attempt is due, but a stop wakes it at once.
        if (!wake.wait_until(lock, health.next_attempt(), [this] { return !running; }) && !running)
            return false;
        if (!running)
            return false;
    }
    show_line(line_index, LineState{LineState::Kind::registering, {}, {}, {}});
    health.attempt_started();
    trace("[LINE_" + std::to_string(line_index) + "] 回線を登録し直します (" + health.reason() + ")");
    if (line.reregister(timing.registration_wait, [this] { return !running; })) {
        trace("[LINE_" + std::to_string(line_index) + "] 回線の登録が戻りました。");
        {
            // A registrar that answers says nothing of the path that failed.
            std::unique_lock lock(position_lock);
            wake.wait_until(lock, health.calls_from(), [this] { return !running; });
            if (!running)
                return false;
        }
        line_back(line_index, health);
        return running;
    }
    const std::string why = line.registration_problem();
    // When the line names no problem, the earlier reason is kept so that the display does not go
    // blank.
    health.attempt_failed(why.empty() ? health.reason() : why, Clock::now());
    show_line(line_index, LineState{LineState::Kind::out, {}, health.reason(), {}});
    return running;
}

void CallManager::give_back(int index, Clock::time_point not_before)
{
    // Called under position_lock.
    given_back.push_back(GivenBack{index, not_before});
}

// Settles a number whose call failed on the path: it is given back, or after repeated failures
// gets an ERROR row. in_flight is lowered here, so the worker must not lower it again.
void CallManager::path_failed(int index, const std::string& number, CheckResult row,
                              const check::PathFailure& failure, int line_index, LineHealth& health)
{
    log("⚠️ 回線エラーのため判定を保留しました [" + number + "]: " + failure.cause);
    bool write_error = false;
    {
        std::lock_guard lock(position_lock);
        --in_flight;
        Failures& seen = failures[index];
        // Remembers how many rows were written before the first failure. If that was 5, a third
        // failure writes the ERROR row once the count has reached 6; if it is still 5, the fault
        // may lie with all calls and the number is given back again.
        if (seen.count++ == 0)
            seen.verdicts_before = verdicts;
        // Others get through and this one never does: say so in its row.
        if (seen.count >= 3 && verdicts > seen.verdicts_before) {
            write_error = true;
        } else {
            const auto delay = std::max<Clock::duration>(timing.retry_delay, failure.retry_after);
            give_back(index, Clock::now() + delay);
        }
        // Counts path failures over all lines; a verdict or a line coming back resets it. The
        // third in a row pauses the whole run, even if some lines still look usable.
        if (++failure_streak >= 3 && !streak_pause) {
            streak_pause = true;
            enter_pause(failure.cause);
        }
    }
    // Called without position_lock, which line_out() takes itself.
    line_out(line_index, health, failure.cause, &failure);
    wake.notify_all();
    if (write_error) {
        row.status = verdict_name::error;
        row.reason = "回線エラーが" + std::to_string(3) + "回続いたため判定できません (" + failure.cause + ")";
        row.voice.reset();
        row.duration = 0.0;
        log("判定: " + row.status + " (-)");
        if (write_row(row)) {
            finish(index);
        } else {
            std::lock_guard lock(position_lock);
            // Stopped before the row could be written: giving the number back keeps it open for
            // the next run.
            give_back(index, Clock::now());
        }
    }
}

// Tries until the row is written or the run is stopped. The first try is made even after a stop,
// so a call that was allowed to end can still record its verdict.
bool CallManager::write_row(const CheckResult& row)
{
    bool waiting = false;
    for (;;) {
        try {
            result->add(row);
            break;
        } catch (const std::exception& e) {
            std::unique_lock lock(position_lock);
            // Counts the row once, not once per try; the matching decrement is on either way out.
            if (!waiting) {
                waiting = true;
                ++rows_waiting;
            }
            if (!write_failure_logged) {
                write_failure_logged = true;
                log(std::string("⚠️ result.csv に書き込めません（他のアプリで開いていませんか）: ") + e.what());
            }
            // Stopped: the row stays unwritten and its number not done.
            if (wake.wait_for(lock, timing.row_retry, [this] { return !running; })) {
                --rows_waiting;
                return false;
            }
        }
    }
    std::lock_guard lock(position_lock);
    // The failure message is armed again only when the last waiting row is through, so several
    // blocked workers log it once.
    if (waiting && --rows_waiting == 0) {
        write_failure_logged = false;
        trace("[ResultManager] result.csv に書き込めました。");
    }
    // ERROR rows written by path_failed() pass here and count as well.
    ++verdicts;
    wake.notify_all();
    return true;
}

// Each round first repairs the line if needed, then waits out a pause, and only then takes a
// number, so no number is held by a line that cannot call.
void CallManager::worker(int line_index)
{
    LineHealth health(timing.heal_step, timing.max_heal_wait);
    // May be null; the health checks are then skipped and the number goes to sip->check() all the
    // same.
    const std::shared_ptr<SipLine> line = sip->line(line_index);
    while (running) {
        if (line) {
            if (health.out()) {
                if (!heal(line_index, *line, health))
                    return;
                continue;
            }
            if (!line->registered()) {
                // Its registration lapsed between two calls.
                line_out(line_index, health, "回線の登録切れ (" + line->registration_problem() + ")");
                continue;
            }
        }
        if (!wait_until_calling())
            return;
        // No waiting for a turn once the list has run out.
        std::pair<int, std::string> entry;
        {
            std::unique_lock lock(position_lock);
            Clock::time_point wake_at;
            const Take taken = take(entry, wake_at);
            if (taken == Take::none)
                return;
            if (taken == Take::wait) {
                // No due time is known, so only a notification can help. After either wait the
                // loop starts over, since the line or the run may have changed meanwhile.
                if (wake_at == Clock::time_point::max())
                    wake.wait(lock);
                else
                    wake.wait_until(lock, wake_at);
                continue;
            }
        }
        // The number is already taken at this point, so a stop during the wait for a turn has to
        // hand it back uncalled.
        if (!call_rate.acquire() || !running) {
            std::lock_guard lock(position_lock);
            --in_flight;
            give_back(entry.first, Clock::now());
            wake.notify_all();
            return;
        }
        const int index = entry.first;
        const std::string& number = entry.second;
        bool done = false;
        bool line_taken_out = false;
        try {
            trace(std::string(40, '='));
            trace(check_started_line(number));
            log(check_started_line(number));
            show_line(line_index, LineState{LineState::Kind::calling, number, {}, Clock::now()});
            SipClient::Checked checked = sip->check(line_index, number, app ? app->shared_settings() : nullptr);
            // Only abandon() drops the outcome; after a plain stop() the call's verdict is still
            // used below.
            if (abandoned) {
                // The call was cut by the program's end: no verdict, and the
                // number is checked again next time.
                std::lock_guard lock(position_lock);
                --in_flight;
                give_back(index, Clock::now());
                return;
            }
            if (checked.outcome && checked.outcome->path_failure) {
                line_taken_out = true;   // path_failed shows the line out
                path_failed(index, number, std::move(checked.outcome->result), *checked.outcome->path_failure,
                            line_index, health);
                done = true;   // given back or written
            } else if (checked.outcome) {
                const CheckResult& row = checked.outcome->result;
                health.verdict();
                {
                    std::lock_guard lock(position_lock);
                    // A verdict proves that calls get through, so the streak of path failures
                    // starts again from zero.
                    failure_streak = 0;
                    if (pause_logged) {
                        pause_logged = false;
                        log("✅ 回線が復旧しました。架電を再開します。");
                    }
                }
                log(verdict_line(row));
                if (write_row(row)) {
                    trace("[WORKER] " + row.number + " -> " + row.status);
                    // After its row: a kill from here on does not check it again.
                    finish(index);
                } else {
                    std::lock_guard lock(position_lock);
                    // `done` stays false here, so in_flight is lowered at the end of the round.
                    give_back(index, Clock::now());
                }
            } else {
                // The trace line alone would never reach the operator.
                log(no_verdict_line(number, checked.failure));
                trace("[WORKER] " + number + " -> 結果なし");
            }
        } catch (const std::exception& e) {
            // Caught inside the loop: one failed check must not end the line's work, and an
            // exception leaving the thread function would terminate the program.
            log("❌ スレッドエラー [" + number + "]: " + e.what());
        }
        // After the row, so a front end that reads the file on this finds it.
        if (!line_taken_out)
            show_line(line_index, LineState{LineState::Kind::idle, {}, {}, {}});
        {
            std::lock_guard lock(position_lock);
            if (!done)
                --in_flight;
        }
        wake.notify_all();
        if (app) {
            const auto [now_at, count] = position();
            // The position is copied now, so the display gets the state of this moment. The
            // closure also holds `this`, so the manager must still exist when the host runs it.
            app->post([this, now_at = now_at, count = count] { update_progress(now_at, count); });
        }
    }
}

// Called under position_lock, which guards the cached count. Once the copy has been counted it is
// not read again until load_numbers() or start() clears the cache.
int CallManager::real_total(int count)
{
    if (!resume_copy_lines) {
        // No copy, or an unreadable one: the list's own count, and the copy is
        // tried again at the next update.
        if (auto lines = count_resume_copy_lines())
            resume_copy_lines = *lines;
        else
            return count;
    }
    return *resume_copy_lines;
}

void CallManager::update_progress(int position_now, int count)
{
    if (!app)
        return;
    int total_lines;
    {
        std::lock_guard lock(position_lock);
        total_lines = real_total(count);
    }
    const int real = total_lines;
    // A resumed list is the tail of the copy. With 500 lines in the copy and 200 in this list, 300
    // were done before, so position 10 shows as 310 of 500.
    const int done_before = real > count ? real - count : 0;
    app->show_progress(done_before + position_now, real);
}
