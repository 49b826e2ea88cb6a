#include "engine/campaign/call_manager.h"

#include "data/logger.h"
#include "data/result_manager.h"
#include "data/resume_store.h"
#include "data/settings.h"
#include "data/verdict_names.h"
#include "engine/campaign/campaign_host.h"
#include "engine/campaign/disk_space.h"
#include "engine/check/call_recording.h"
#include "engine/check/check_log.h"
#include "engine/check/phone_number.h"
#include "engine/lines/line_health.h"
#include "engine/lines/line_state.h"
#include "engine/lines/sip_line.h"
#include "engine/lines/sip_manager.h"
#include "platform/trace.h"

#include <algorithm>
#include <thread>

namespace {

constexpr int kFailuresForError = 3;

} // namespace

CallManager::CallManager(Logger* logger, CampaignHost* host, speech::ModelLoader model_loader, CheckTiming timing)
    : logger_(logger),
      host_(host),
      timing_(timing),
      lines_(std::make_unique<SipManager>()),
      speech_(std::move(model_loader)),
      result_(std::make_unique<ResultManager>()),
      queue_(timing.retry_delay, kFailuresForError)
{
}

CallManager::~CallManager() = default;

void CallManager::log(const std::string& message)
{
    if (logger_)
        logger_->write(message);
}

void CallManager::show_failed_registration()
{
    for (std::size_t i = 0; i < accounts_.size(); ++i) {
        LineState state{LineState::Kind::idle, {}, {}, {}};
        // Not registered_line(): that hands out lines of a registered pass only.
        const std::shared_ptr<SipLine> line = lines_->get_line(static_cast<int>(i));
        const SipLine::Problem problem = SipLine::registration_problem(line.get());
        if (problem.kind == SipLine::Problem::Kind::waiting)
            state = LineState{LineState::Kind::failed, {}, "応答なし", {}};
        else if (problem.kind != SipLine::Problem::Kind::none)
            state = LineState{LineState::Kind::failed, {}, problem.text(), {}};
        show_line(static_cast<int>(i), state);
    }
}

void CallManager::load_numbers(std::vector<std::string> list, std::size_t first, const std::vector<std::size_t>& done)
{
    int count = 0;
    {
        std::lock_guard lock(lock_);
        queue_.load(std::move(list), first, done);
        count = queue_.size();
        resume_copy_lines_.reset();
    }
    if (host_)
        update_progress(0, count);
}

void CallManager::finish(int index)
{
    std::optional<NumberQueue::Checkpoint> checkpoint;
    {
        std::lock_guard lock(lock_);
        checkpoint = queue_.finish(index);
    }
    if (!checkpoint)
        return;
    // A row on disk whose number a restart would not know as done would be
    // checked and written again: no new number before the checkpoint is.
    const bool stored = keep_writing([&] { queue_.store(*checkpoint); }, [](const std::exception& e) {
        if (is_disk_full(e))
            return disk_full_line(std::filesystem::absolute(resume_state_path()));
        return std::string("⚠️ 進捗を保存できません: ") + e.what() + "。保存できるまで次の番号へ進みません。";
    });
    if (!stored) {
        std::lock_guard lock(lock_);
        checkpoint_behind_ = true;
    }
}

bool CallManager::checkpoint_behind() const
{
    std::lock_guard lock(lock_);
    return checkpoint_behind_;
}

std::pair<int, int> CallManager::position() const
{
    std::lock_guard lock(lock_);
    return queue_.position();
}

RunCounts CallManager::counts() const
{
    std::lock_guard lock(lock_);
    const auto [handed_out, count] = queue_.position();
    return RunCounts::of(handed_out, queue_.in_flight(), count, resume_copy_lines_.value_or(count));
}

int CallManager::total() const
{
    return position().second;
}

void CallManager::stop()
{
    stop_requested_ = true;
    running_ = false;
    call_rate_.cancel();     // workers waiting for their turn end now
    {
        std::lock_guard lock(lock_);   // no worker misses the wake-up
        stop_run_.request_stop();      // nor a line waiting for its registrar
    }
    wake_.notify_all();
    trace("架電処理停止");
}

void CallManager::abandon()
{
    abandoned_ = true;
    stop();
}

bool CallManager::paused() const
{
    std::lock_guard lock(lock_);
    return streak_pause_ || (lines_total_ > 0 && lines_out_ >= lines_total_);
}

bool CallManager::registered() const
{
    return lines_->registered();
}

std::vector<std::string> CallManager::registration_failures() const
{
    return lines_->registration_failures();
}

void CallManager::hang_up_all()
{
    lines_->hang_up_all();
}

void CallManager::disconnect()
{
    lines_->stop();
}

double CallManager::max_calls_per_second() const
{
    const SettingsManager* settings = host_ ? host_->shared_settings() : nullptr;
    const SettingsManager::Json value = settings ? settings->get("max_calls_per_second") : SettingsManager::Json();
    if (value.is_number() && value.get<double>() >= 0)
        return value.get<double>();
    if (!value.is_null())
        trace("[CallManager] max_calls_per_second が不正です (" + value.dump() + ")。" +
              std::to_string(SettingsManager::kDefaultMaxCallsPerSecond) + " 件/秒で発信します");
    return SettingsManager::kDefaultMaxCallsPerSecond;
}

bool CallManager::start(AccountList accounts)
{
    // A stop asked for before this run counts for this run only.
    struct ClearStop {
        std::atomic<bool>& flag;
        std::atomic<bool>& abandoned;
        ~ClearStop() { flag = abandoned = false; }
    } clear_stop{stop_requested_, abandoned_};
    call_rate_.reset(max_calls_per_second());
    accounts_ = std::move(accounts);
    {
        std::lock_guard lock(lock_);
        if (!stop_requested_)
            stop_run_ = std::stop_source();
    }

    for (std::size_t i = 0; i < accounts_.size(); ++i)
        show_line(static_cast<int>(i), LineState{LineState::Kind::registering, {}, {}, {}});
    if (!lines_->start(accounts_)) {
        show_failed_registration();
        log("SIP登録失敗");
        return false;
    }
    log("SIP登録完了: " + std::to_string(accounts_.size()) + " アカウント");
    if (total() == 0)
        return false;
    {
        std::lock_guard lock(lock_);
        resume_copy_lines_.reset();
        queue_.new_run();
        failure_streak_ = 0;
        streak_pause_ = false;
        pause_logged_ = false;
        lines_total_ = static_cast<int>(accounts_.size());
        lines_out_ = 0;
        rows_waiting_ = 0;
        write_failure_logged_ = false;
        disk_full_ = false;
        checkpoint_behind_ = false;
    }
    for (size_t i = 0; i < accounts_.size(); ++i)
        show_line(static_cast<int>(i), LineState{LineState::Kind::idle, {}, {}, {}});
    if (!stop_requested_)
        running_ = true;
    result_->create();
    trace("架電処理開始");

    std::vector<std::thread> workers;
    if (running_) {
        for (size_t i = 0; i < accounts_.size(); ++i)
            workers.emplace_back(&CallManager::worker, this, static_cast<int>(i));
    }
    for (auto& thread : workers)
        thread.join();

    const auto [handed_out, count] = position();
    if (handed_out < count) {
        running_ = false;
        trace("架電処理は途中で安全に停止されました。");
        log("🏁 【回線】架電スレッドが安全に終了しました。");
        return true;
    }
    lines_->stop();
    running_ = false;
    trace("全件終了");
    log("全件終了");
    return true;
}

void CallManager::show_line(int line_index, const LineState& state)
{
    if (host_)
        host_->show_line_state(line_index, state);
}

bool CallManager::wait_until_calling()
{
    std::unique_lock lock(lock_);
    wake_.wait(lock, [this] {
        return !running_ ||
               (rows_waiting_ == 0 && !disk_full_ && !streak_pause_ &&
                !(lines_total_ > 0 && lines_out_ >= lines_total_));
    });
    return running_;
}

CallManager::Next CallManager::next_entry(NumberQueue::Entry& entry)
{
    if (!wait_until_calling())
        return Next::end;
    std::unique_lock lock(lock_);
    Clock::time_point wake_at;
    switch (queue_.take(entry, Clock::now(), wake_at)) {
    case NumberQueue::Take::entry:
        return Next::entry;
    case NumberQueue::Take::none:
        return Next::end;
    case NumberQueue::Take::wait:
        break;
    }
    if (wake_at == Clock::time_point::max())
        wake_.wait(lock);
    else
        wake_.wait_until(lock, wake_at);
    return Next::again;
}

void CallManager::enter_pause(const std::string& reason)
{
    // Called under lock_.
    if (pause_logged_)
        return;
    pause_logged_ = true;
    log("⚠️ 回線エラー: " + reason + "。回線の復旧を待っています。");
}

void CallManager::line_out(int line_index, LineHealth& health, const std::string& reason,
                           const check::PathFailure* failure)
{
    const bool was_out = health.out();
    if (failure)
        health.path_failed(reason, Clock::now(), failure->retry_after);
    else
        health.take_out(reason, Clock::now());
    show_line(line_index, LineState{LineState::Kind::out, {}, reason, {}});
    std::lock_guard lock(lock_);
    if (!was_out)
        ++lines_out_;
    if (lines_total_ > 0 && lines_out_ >= lines_total_)
        enter_pause(reason);
}

void CallManager::line_back(int line_index, LineHealth& health)
{
    health.back_in();
    show_line(line_index, LineState{LineState::Kind::idle, {}, {}, {}});
    {
        std::lock_guard lock(lock_);
        --lines_out_;
        // The run tries again; it has recovered only once a number gets a verdict.
        streak_pause_ = false;
        failure_streak_ = 0;
    }
    wake_.notify_all();
}

bool CallManager::heal(int line_index, SipLine& line, LineHealth& health)
{
    {
        std::unique_lock lock(lock_);
        wake_.wait_until(lock, health.next_attempt(), [this] { return !running_; });
        if (!running_)
            return false;
    }
    show_line(line_index, LineState{LineState::Kind::registering, {}, {}, {}});
    health.attempt_started();
    trace("[LINE_" + std::to_string(line_index) + "] 回線を登録し直します (" + health.reason() + ")");
    std::stop_token stop;
    {
        std::lock_guard lock(lock_);
        stop = stop_run_.get_token();
    }
    if (line.reregister(timing_.registration_wait, stop)) {
        trace("[LINE_" + std::to_string(line_index) + "] 回線の登録が戻りました。");
        {
            // A registrar that answers says nothing of the path that failed.
            std::unique_lock lock(lock_);
            wake_.wait_until(lock, health.calls_from(), [this] { return !running_; });
            if (!running_)
                return false;
        }
        line_back(line_index, health);
        return running_;
    }
    const std::string why = line.registration_problem().text();
    health.attempt_failed(why.empty() ? health.reason() : why, Clock::now());
    show_line(line_index, LineState{LineState::Kind::out, {}, health.reason(), {}});
    return running_;
}

void CallManager::path_failed(int index, const std::string& number, CheckOutcome outcome, int line_index,
                              LineHealth& health)
{
    const check::PathFailure& failure = *outcome.path_failure;
    CheckResult& row = outcome.result;
    log("⚠️ 回線エラーのため判定を保留しました [" + readable_entry(number) + "]: " + failure.cause);
    bool write_error = false;
    {
        std::lock_guard lock(lock_);
        write_error = queue_.path_failed(index, Clock::now(), failure.retry_after) ==
                      NumberQueue::PathFailure::error_row;
        if (++failure_streak_ >= 3 && !streak_pause_) {
            streak_pause_ = true;
            enter_pause(failure.cause);
        }
    }
    line_out(line_index, health, failure.cause, &failure);
    wake_.notify_all();
    if (write_error) {
        row.status = verdict_name::error;
        row.reason = "回線エラーが" + std::to_string(kFailuresForError) + "回続いたため判定できません (" +
                     failure.cause + ")";
        row.voice.reset();
        row.duration = 0.0;
        log("判定: " + row.status + " (-)");
        if (write_row(row, outcome.recording)) {
            finish(index);
        } else {
            std::lock_guard lock(lock_);
            queue_.give_back(index, Clock::now());
        }
    }
}

void CallManager::verdict(int index, const CheckOutcome& outcome)
{
    const CheckResult& row = outcome.result;
    {
        std::lock_guard lock(lock_);
        failure_streak_ = 0;
        if (pause_logged_) {
            pause_logged_ = false;
            log("✅ 回線が復旧しました。架電を再開します。");
        }
    }
    log(verdict_line(row));
    if (write_row(row, outcome.recording)) {
        trace("[WORKER] " + row.number + " -> " + row.status);
        // After its row: a kill from here on does not check it again.
        finish(index);
    } else {
        std::lock_guard lock(lock_);
        queue_.give_back(index, Clock::now());
    }
}

bool CallManager::keep_writing(const std::function<void()>& write,
                               const std::function<std::string(const std::exception&)>& refused)
{
    bool waiting = false;
    for (;;) {
        try {
            write();
            break;
        } catch (const std::exception& e) {
            std::unique_lock lock(lock_);
            if (!waiting) {
                waiting = true;
                ++rows_waiting_;
            }
            if (!write_failure_logged_) {
                write_failure_logged_ = true;
                log(refused(e));
            }
            // Stopped: what was to be written stays unwritten.
            if (wake_.wait_for(lock, timing_.row_retry, [this] { return !running_; })) {
                --rows_waiting_;
                return false;
            }
        }
    }
    if (waiting) {
        std::lock_guard lock(lock_);
        if (--rows_waiting_ == 0 && write_failure_logged_) {
            write_failure_logged_ = false;
            log("✅ 書き込めるようになりました。架電を再開します。");
        }
    }
    wake_.notify_all();
    return true;
}

bool CallManager::write_row(const CheckResult& row, const std::string& recording)
{
    ResultRow written;
    const bool ok = keep_writing([&] { written = result_->add(row); }, [this](const std::exception& e) {
        if (is_disk_full(e))
            return disk_full_line(std::filesystem::absolute(result_->filename));
        return std::string("⚠️ result.csv に書き込めません（他のアプリで開いていませんか）: ") + e.what();
    });
    if (!ok)
        return false;
    {
        std::lock_guard lock(lock_);
        queue_.row_written();
    }
    wake_.notify_all();
    if (host_)
        host_->row_written(written, recording);
    return true;
}

void CallManager::own_fault(int index, const std::string& number, const check::PathFailure& fault)
{
    log("⚠️ 判定を保留しました [" + readable_entry(number) + "]: " + fault.cause);
    std::unique_lock lock(lock_);
    queue_.give_back(index, Clock::now() + timing_.retry_delay);
    if (!check_disk_space().has_value() || disk_full_)
        return;
    // No room for recordings: every check would lose its audio the same way.
    disk_full_ = true;
    log(disk_full_line(std::filesystem::absolute(CallRecording::directory)));
    while (!wake_.wait_for(lock, timing_.row_retry, [this] { return !running_; })) {
        if (!check_disk_space().has_value()) {
            log("✅ ディスクに空きができました。架電を再開します。");
            break;
        }
    }
    disk_full_ = false;
    lock.unlock();
    wake_.notify_all();
}

void CallManager::worker(int line_index)
{
    LineHealth health(timing_.heal_step, timing_.max_heal_wait);
    const std::shared_ptr<SipLine> line = lines_->registered_line(line_index);
    while (running_) {
        if (line) {
            if (health.out()) {
                if (!heal(line_index, *line, health))
                    return;
                continue;
            }
            if (!line->registered()) {
                // Its registration lapsed between two calls.
                line_out(line_index, health, "回線の登録切れ (" + line->registration_problem().text() + ")");
                continue;
            }
        }
        // No waiting for a turn once the list has run out.
        NumberQueue::Entry entry;
        const Next next = next_entry(entry);
        if (next == Next::end)
            return;
        if (next == Next::again)
            continue;
        if (!call_rate_.acquire() || !running_) {
            std::lock_guard lock(lock_);
            queue_.give_back(entry.index, Clock::now());
            wake_.notify_all();
            return;
        }
        const std::string& number = entry.number;
        bool settled = true;   // the number left handed out without a row
        bool line_taken_out = false;
        try {
            trace(std::string(40, '='));
            trace(check_started_line(number));
            log(check_started_line(number));
            show_line(line_index, LineState{LineState::Kind::calling, number, {}, Clock::now()});
            // Read for each number: what the operator changed meanwhile holds from now on.
            const CheckConditions conditions =
                CheckConditions::from_settings(host_ ? host_->shared_settings() : nullptr);
            CheckedEntry checked = SipChecker::check_entry(*lines_, line_index, number, speech_, timing_, conditions);
            if (abandoned_) {
                // The call was cut by the program's end: no verdict, and the
                // number is checked again next time.
                std::lock_guard lock(lock_);
                queue_.give_back(entry.index, Clock::now());
                return;
            }
            if (checked.outcome && checked.outcome->path_failure) {
                line_taken_out = true;   // path_failed shows the line out
                settled = false;         // given back or written
                path_failed(entry.index, number, std::move(*checked.outcome), line_index, health);
            } else if (checked.outcome && checked.outcome->own_fault) {
                settled = false;         // given back
                own_fault(entry.index, number, *checked.outcome->own_fault);
            } else if (checked.outcome) {
                health.verdict();
                settled = false;         // written or given back
                verdict(entry.index, *checked.outcome);
            } else {
                // The trace line alone would never reach the operator.
                log(no_verdict_line(number, checked.failure));
                trace("[WORKER] " + readable_entry(number) + " -> 結果なし");
            }
        } catch (const std::exception& e) {
            log("❌ スレッドエラー [" + readable_entry(number) + "]: " + e.what());
        }
        // After the row's report, so a front end has the row before the line is idle.
        if (!line_taken_out)
            show_line(line_index, LineState{LineState::Kind::idle, {}, {}, {}});
        {
            std::lock_guard lock(lock_);
            if (settled)
                queue_.settled();
        }
        wake_.notify_all();
        if (host_) {
            int now_at, count, in_progress;
            {
                std::lock_guard lock(lock_);
                std::tie(now_at, count) = queue_.position();
                in_progress = queue_.in_flight();
            }
            host_->post([this, now_at, count, in_progress] { update_progress(now_at, count, in_progress); });
        }
    }
}

int CallManager::real_total(int count)
{
    if (!resume_copy_lines_) {
        // No copy, or an unreadable one: the list's own count, and the copy is
        // tried again at the next update.
        if (auto lines = count_resume_copy_lines())
            resume_copy_lines_ = *lines;
        else
            return count;
    }
    return *resume_copy_lines_;
}

void CallManager::update_progress(int position_now, int count, int in_progress)
{
    if (!host_)
        return;
    int real;
    {
        std::lock_guard lock(lock_);
        real = real_total(count);
    }
    host_->show_counts(RunCounts::of(position_now, in_progress, count, real));
}
