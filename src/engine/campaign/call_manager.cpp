#include "engine/campaign/call_manager.h"

#include "data/logger.h"
#include "data/resume_store.h"
#include "data/settings.h"
#include "data/settings_keys.h"
#include "data/verdict_names.h"
#include "engine/campaign/campaign_host.h"
#include "engine/campaign/disk_space.h"
#include "engine/check/call_recording.h"
#include "engine/check/check_log.h"
#include "engine/lines/line_health.h"
#include "engine/lines/line_state.h"
#include "engine/lines/sip_line.h"
#include "engine/lines/sip_manager.h"
#include "platform/trace.h"

#include <algorithm>
#include <thread>

namespace {

// Path failures of one number, while others get verdicts, that give it its
// row of ERROR.
constexpr int kFailuresForError = 3;

} // namespace

CallManager::CallManager(Logger* logger, CampaignHost* host, speech::ModelLoader model_loader, CheckTiming timing)
    : logger_(logger),
      host_(host),
      timing_(timing),
      lines_(std::make_unique<SipManager>()),
      speech_(std::move(model_loader)),
      queue_(timing.retry_delay, kFailuresForError),
      rows_(RowWriter::Run{lock_, wake_, queue_, gate_, running_}, logger, host, timing.row_retry)
{
}

// Defined here, where SipManager and ResultManager are complete types, as their unique_ptr members
// need for deletion.
CallManager::~CallManager() = default;

void CallManager::log(const std::string& message)
{
    if (logger_)
        logger_->write(message);
}

// Maps each account's registration problem to a display state: still waiting shows as failed with
// a "no answer" text, another problem shows its own text, and a line without a problem shows idle,
// since it is the pass as a whole that failed.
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

// The cached size of the resume copy belongs to the previous list, so it is dropped together with
// it. The progress is shown after the block because update_progress() takes lock_ itself.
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

bool CallManager::checkpoint_behind() const
{
    return rows_.checkpoint_behind();
}

std::pair<int, int> CallManager::position() const
{
    std::lock_guard lock(lock_);
    return queue_.position();
}

// Takes all its figures under one lock so that they belong to the same moment. Until the resume
// copy has been counted, the list's own length stands in for it; the copy is not read here.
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

// Only asks: the workers have ended once start() returns. The flags are set before lock_ is taken
// and wake_ notified, so a worker testing its wait condition either sees running_ false or is
// already waiting when the notification comes.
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

void CallManager::stop_now()
{
    stopping_now_ = true;
    stop();
}

bool CallManager::paused() const
{
    std::lock_guard lock(lock_);
    return gate_.paused();
}

bool CallManager::registered() const
{
    return lines_->registered();
}

std::vector<std::string> CallManager::registration_failures() const
{
    return lines_->registration_failures();
}

void CallManager::hangup_all()
{
    lines_->hangup_all();
}

void CallManager::stop_lines()
{
    lines_->stop();
}

double CallManager::max_calls_per_second() const
{
    const SettingsManager* settings = host_ ? host_->shared_settings() : nullptr;
    const SettingsManager::Json value =
        settings ? settings->get(settings_key::max_calls_per_second) : SettingsManager::Json();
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
        std::atomic<bool>& stopping_now;
        ~ClearStop() { flag = stopping_now = false; }
    } clear_stop{stop_requested_, stopping_now_};
    call_rate_.reset(max_calls_per_second());
    accounts_ = std::move(accounts);
    {
        std::lock_guard lock(lock_);
        if (!stop_requested_)
            stop_run_ = std::stop_source();
    }

    if (!register_lines() || total() == 0)
        return false;
    {
        std::lock_guard lock(lock_);
        resume_copy_lines_.reset();
        queue_.new_run();
        gate_.new_run(static_cast<int>(accounts_.size()));
        rows_.new_run();
    }
    for (size_t i = 0; i < accounts_.size(); ++i)
        show_line(static_cast<int>(i), LineState{LineState::Kind::idle, {}, {}, {}});
    if (!stop_requested_)
        running_ = true;
    rows_.create();
    trace("架電処理開始");
    run_workers();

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

bool CallManager::register_lines()
{
    for (std::size_t i = 0; i < accounts_.size(); ++i)
        show_line(static_cast<int>(i), LineState{LineState::Kind::registering, {}, {}, {}});
    if (!lines_->start(accounts_)) {
        show_failed_registration();
        log("SIP登録失敗");
        return false;
    }
    log("SIP登録完了: " + std::to_string(accounts_.size()) + " アカウント");
    return true;
}

void CallManager::run_workers()
{
    std::vector<std::thread> workers;
    if (running_) {
        for (size_t i = 0; i < accounts_.size(); ++i)
            workers.emplace_back(&CallManager::worker, this, static_cast<int>(i));
    }
    for (auto& thread : workers)
        thread.join();
}

void CallManager::show_line(int line_index, const LineState& state)
{
    if (host_)
        host_->show_line_state(line_index, state);
}

bool CallManager::wait_until_calling()
{
    std::unique_lock lock(lock_);
    wake_.wait(lock, [this] { return !running_ || gate_.open(); });
    return running_;
}

// After waiting for a number to come due it returns `again` instead of looping, so that worker()
// first looks at its line again, which may have lapsed meanwhile. An early wake-up only costs
// another round.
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
    // The maximum time means that there is no moment to wait for, so only a notification ends this
    // wait.
    if (wake_at == Clock::time_point::max())
        wake_.wait(lock);
    else
        wake_.wait_until(lock, wake_at);
    return Next::again;
}

void CallManager::line_out(int line_index, LineHealth& health, const std::string& reason,
                           const check::PathFailure* failure)
{
    if (failure)
        health.path_failed(reason, Clock::now(), failure->retry_after);
    else
        health.take_out(reason, Clock::now());
    show_line(line_index, LineState{LineState::Kind::out, {}, reason, {}});
    std::lock_guard lock(lock_);
    if (const auto said = gate_.line_out(line_index, reason))
        log(*said);
}

void CallManager::line_back(int line_index, LineHealth& health)
{
    health.back_in();
    show_line(line_index, LineState{LineState::Kind::idle, {}, {}, {}});
    {
        std::lock_guard lock(lock_);
        gate_.line_back(line_index);
    }
    wake_.notify_all();
}

// One attempt to bring the line back. True means only that the run goes on: after a failed attempt
// the line is still out, and worker() comes back here for the next one. Registration runs without
// lock_, so the other lines keep calling meanwhile.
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
        // Copied under the lock because start() and stop() use stop_run_ under it too.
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
    // Without a text from the registration the earlier reason is kept, so the display still says
    // why the line is out.
    const std::string why = line.registration_problem().text();
    health.attempt_failed(why.empty() ? health.reason() : why, Clock::now());
    show_line(line_index, LineState{LineState::Kind::out, {}, health.reason(), {}});
    return running_;
}

void CallManager::path_failed(int index, const std::string& number, const check::PathFailure& failure,
                              const CheckOutcome& outcome, int line_index, LineHealth& health)
{
    CheckResult row = outcome.result;
    log("⚠️ 回線エラーのため判定を保留しました [" + number + "]: " + failure.cause);
    bool write_error = false;
    {
        std::lock_guard lock(lock_);
        write_error = queue_.path_failed(index, Clock::now(), failure.retry_after) ==
                      NumberQueue::PathFailure::error_row;
        if (const auto said = gate_.path_failure(failure.cause))
            log(*said);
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
        rows_.write(index, row, outcome.recording);
    }
}

void CallManager::verdict(int index, const CheckOutcome& outcome)
{
    const CheckResult& row = outcome.result;
    {
        std::lock_guard lock(lock_);
        if (const auto said = gate_.verdict())
            log(*said);
    }
    log(verdict_line(row));
    if (rows_.write(index, row, outcome.recording))
        trace("[WORKER] " + row.number + " -> " + row.status);
}

void CallManager::own_fault(int index, const std::string& number, const check::OwnFault& fault)
{
    log("⚠️ 判定を保留しました [" + number + "]: " + fault.cause);
    std::unique_lock lock(lock_);
    queue_.give_back(index, Clock::now() + timing_.retry_delay);
    // No room for recordings: every check would lose its audio the same way.
    if (!check_disk_space().has_value() || !gate_.disk_full())
        return;
    log(disk_full_line(std::filesystem::absolute(CallRecording::directory)));
    bool room = false;
    while (!room && !wake_.wait_for(lock, timing_.row_retry, [this] { return !running_; }))
        room = !check_disk_space().has_value();
    if (const auto said = gate_.disk_wait_ended(room))
        log(*said);
    lock.unlock();
    wake_.notify_all();
}

std::optional<CheckOutcome> CallManager::check(int line_index, const std::string& number)
{
    try {
        trace(std::string(40, '='));
        trace(check_started_line(number));
        log(check_started_line(number));
        show_line(line_index, LineState{LineState::Kind::calling, number, {}, Clock::now()});
        // Read for each number: what the operator changed meanwhile holds from now on.
        const CheckConditions conditions = CheckConditions::from_settings(host_ ? host_->shared_settings() : nullptr);
        return SipChecker::check_entry(*lines_, line_index, number, speech_, timing_, conditions);
    } catch (const std::exception& e) {
        log("❌ スレッドエラー [" + number + "]: " + e.what());
        return std::nullopt;
    }
}

void CallManager::act_on(int index, const std::string& number, CheckOutcome checked, int line_index,
                         LineHealth& health)
{
    // Each outcome shows the line idle after the row's report, so a front
    // end has the row before the line is idle; a path failure shows it out.
    try {
        std::visit(check::Overloaded{
                       [&](const check::Verdict&) {
                           health.verdict();
                           verdict(index, checked);   // written or given back
                           show_line(line_index, LineState{LineState::Kind::idle, {}, {}, {}});
                       },
                       [&](const check::PathFailure& failure) {
                           path_failed(index, number, failure, checked, line_index, health);
                       },
                       [&](const check::OwnFault& fault) {
                           own_fault(index, number, fault);   // given back
                           show_line(line_index, LineState{LineState::Kind::idle, {}, {}, {}});
                       },
                       [&](const check::NotChecked& not_checked) {
                           // The trace line alone would never reach the operator.
                           log(no_verdict_line(number, not_checked.why));
                           trace("[WORKER] " + number + " -> 結果なし");
                           left_without_row(line_index);
                       },
                   },
                   checked.outcome);
    } catch (const std::exception& e) {
        log("❌ スレッドエラー [" + number + "]: " + e.what());
    }
}

void CallManager::left_without_row(int line_index)
{
    show_line(line_index, LineState{LineState::Kind::idle, {}, {}, {}});
    std::lock_guard lock(lock_);
    queue_.settled();
}

void CallManager::worker(int line_index)
{
    LineHealth health(timing_.heal_step, timing_.max_heal_wait);
    const std::shared_ptr<SipLine> line = lines_->registered_line(line_index);
    while (running_) {
        if (line && health.out()) {
            if (!heal(line_index, *line, health))
                return;
            continue;
        }
        if (line && !line->registered()) {
            // Its registration lapsed between two calls.
            line_out(line_index, health, "回線の登録切れ (" + line->registration_problem().text() + ")");
            continue;
        }
        NumberQueue::Entry entry;
        const Next next = next_entry(entry);
        if (next == Next::end)
            return;
        if (next == Next::again)
            continue;
        // No waiting for a turn once the list has run out.
        if (!call_rate_.acquire() || !running_) {
            give_back(entry.index);
            return;
        }
        std::optional<CheckOutcome> checked = check(line_index, entry.number);
        if (checked && stopping_now_) {
            // The call was cut by the program's end: no verdict, and the
            // number is checked again next time.
            give_back(entry.index);
            return;
        }
        if (checked)
            act_on(entry.index, entry.number, std::move(*checked), line_index, health);
        else
            left_without_row(line_index);
        wake_.notify_all();
        post_progress();
    }
}

void CallManager::give_back(int index)
{
    {
        std::lock_guard lock(lock_);
        queue_.give_back(index, Clock::now());
    }
    wake_.notify_all();
}

void CallManager::post_progress()
{
    if (!host_)
        return;
    int now_at, count, in_progress;
    {
        std::lock_guard lock(lock_);
        std::tie(now_at, count) = queue_.position();
        in_progress = queue_.in_flight();
    }
    host_->post([this, now_at, count, in_progress] { update_progress(now_at, count, in_progress); });
}

// Call it with lock_ held, as it fills resume_copy_lines_. Only a successful count is kept.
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

// For a list of 60 resumed from a copy of 100 lines, count is 60 and real is 100, so the 40
// entries done earlier can be included. The host is called after lock_ is released.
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
