#include "engine/campaign/campaign.h"

#include "data/logger.h"
#include "data/resume_store.h"
#include "data/settings.h"
#include "data/settings_keys.h"
#include "engine/campaign/call_manager.h"
#include "engine/campaign/calling_hours.h"
#include "engine/campaign/disk_space.h"
#include "engine/campaign/recording_cleanup.h"
#include "engine/campaign/campaign_host.h"
#include "engine/campaign/list_import.h"
#include "engine/campaign/list_resume.h"
#include "engine/campaign/refusals.h"
#include "engine/campaign/speech_model_check.h"
#include "platform/trace.h"

#include <system_error>

namespace {

constexpr auto kAutoStopPeriod = std::chrono::seconds(1);
// How often calls placed meanwhile are cut again while the program ends.
constexpr auto kHangUpAgain = std::chrono::milliseconds(100);

} // namespace

Campaign::Campaign(CampaignHost& host, Logger* logger, Options options)
    : host_(host),
      logger_(logger),
      clock_(options.clock ? std::move(options.clock) : std::make_shared<LocalClock>()),
      runner_(std::make_unique<CallManager>(logger, &host, std::move(options.model_loader), options.timing))
{
}

Campaign::~Campaign()
{
    // A program that ends during a run never gets here; an owner that goes
    // while one runs waits for the checks rather than freeing what they use.
    if (run_thread_.joinable()) {
        runner_->stop_now();
        run_thread_.join();
    }
}

void Campaign::log(const std::string& message)
{
    if (logger_)
        logger_->write(message);
}

void Campaign::clean_old_recordings(const SettingsManager& settings)
{
    ::clean_old_recordings(settings.get(settings_key::retention_days), std::chrono::system_clock::now());
}

std::optional<std::string> Campaign::save_settings(SettingsManager& settings)
{
    // A failed save is turned into a returned reason, so the caller can go on with the settings it
    // holds in memory.
    try {
        settings.save();
    } catch (const std::exception& e) {
        log(std::string("❌ 設定の保存に失敗しました: ") + e.what());
        return e.what();
    }
    return std::nullopt;
}

std::optional<StartRefusal> Campaign::import_list(const std::filesystem::path& file, const std::string& shown)
{
    ListImport import = import_number_list(file, [this](const std::string& line) { log(line); });
    // Returning before load_numbers leaves the runner's present list and all_done_ untouched.
    if (import.outcome != ListImport::Outcome::loaded) {
        log("❌ CSV読込失敗: " + shown + "（" + import.error + "）");
        return StartRefusal{"CSV読込エラー", "❌ 電話番号リストとして読み込めませんでした。\n\nファイル: " + shown +
                                                 "\n理由: " + import.error +
                                                 "\n\nresult.csv と前回のリストはそのままです。"};
    }
    all_done_ = false;
    // Counted before the move below, which gives the numbers away.
    const int count = static_cast<int>(import.numbers.size());
    runner_->load_numbers(std::move(import.numbers));
    log("CSV読込: " + shown);
    log("電話番号件数: " + std::to_string(count) + "件");
    host_.show_progress(0, count);
    log("待機中");
    return std::nullopt;
}

bool Campaign::resume_at_start_up()
{
    std::optional<ResumedList> resumed = resume_stored_list([this](const std::string& line) { log(line); });
    if (!resumed)
        return false;
    // With nothing left to call the flag stays as it was; check_list() then refuses a start
    // because the runner's total is 0.
    if (!resumed->numbers.empty())
        all_done_ = false;
    runner_->load_numbers(std::move(resumed->numbers), resumed->first_entry, resumed->done);
    host_.show_progress(static_cast<int>(resumed->shown), static_cast<int>(resumed->total));
    return true;
}

std::optional<StartRefusal> Campaign::check_disk()
{
    return check_disk_space(".");
}

std::optional<StartRefusal> Campaign::check_ring_timeout(const std::string& trimmed_text)
{
    return ::check_ring_timeout(trimmed_text);
}

std::optional<StartRefusal> Campaign::check_list() const
{
    // A list worked to its end still has a total above 0, so all_done_ is what keeps it from being
    // started again.
    if (runner_->total() == 0 || all_done_)
        return StartRefusal{"お知らせ", "発信対象の電話番号データがないか、すべての件数のチェックが既に完了しています。\n\n" +
                                            host_.how_to_import()};
    return std::nullopt;
}

std::optional<StartRefusal> Campaign::check_time(const std::string& end_time) const
{
    return check_calling_time(clock_->now(), end_time);
}

std::optional<StartRefusal> Campaign::check_speech_model()
{
    return ::check_speech_model(runner_->speech_model());
}

speech::SharedModel& Campaign::speech_model()
{
    return runner_->speech_model();
}

void Campaign::start(const AccountList& accounts, const std::string& end_time, const std::string& note)
{
    // Besides ignoring a second start, this protects run_thread_: assigning to a thread that is
    // still joinable would terminate the program.
    if (active_)
        return;
    log("架電開始");
    if (!note.empty())
        log(note);
    accounts_ = accounts;
    end_time_ = end_time;
    active_ = true;
    stop_requested_ = false;
    {
        // Cleared before the thread exists; otherwise the watcher and end_now() could see the
        // previous run's true and finish at once.
        std::lock_guard lock(mutex_);
        run_done_ = false;
    }
    run_thread_ = std::thread([this] { run(); });
}

void Campaign::run()
{
    // Once a second the host's thread looks at the clock.
    std::thread watch([this] {
        std::unique_lock lock(mutex_);
        // wait_for gives false on each timeout with the run still going, which posts one check;
        // run_done_ ends the loop without waiting out the second.
        while (!run_done_changed_.wait_for(lock, kAutoStopPeriod, [this] { return run_done_; }))
            host_.post([this] { auto_stop_check(); });
    });
    try {
        // start() also returns false for an empty list, so registered() is asked before the
        // accounts are blamed.
        if (!runner_->start(accounts_) && !runner_->registered())
            report_registration_failures();
    } catch (const std::exception& e) {
        log(std::string("スレッド実行エラー: ") + e.what());
    }
    {
        std::lock_guard lock(mutex_);
        run_done_ = true;
    }
    run_done_changed_.notify_all();
    // Joined before the end step is posted, so no check comes after it.
    watch.join();
    // Posted rather than called, because end_step() joins this very thread.
    host_.post([this] { end_step(); });
}

void Campaign::report_registration_failures()
{
    const std::vector<std::string> failures = runner_->registration_failures();
    if (failures.empty())
        return;
    for (const std::string& failure : failures)
        log(registration_failure_line(failure));
    // The warning is built here and captured by value, as this function's locals are gone when the
    // host runs the task.
    host_.post([this, warning = registration_warning(failures)] { host_.warn(warning); });
}

void Campaign::auto_stop_check()
{
    // A check may still be queued when a stop is asked for; without this test it would log and
    // stop a second time.
    if (!active_ || stop_requested_)
        return;
    if (end_time_reached(clock_->now(), end_time_)) {
        log("⏰ 設定された終了時間（" + end_time_ + "）に到達したため、自動停止シークエンスを起動します。");
        stop();
    }
}

void Campaign::stop()
{
    runner_->stop();
    // Set only during a run, and cleared again by the next start().
    if (active_)
        stop_requested_ = true;
    log("⚠️ 架電停止を要求しました。稼働中の全スレッドが安全に着地するのを監視しています...");
}

bool Campaign::stop_now(std::chrono::milliseconds limit)
{
    if (!active_)
        return true;
    stop_requested_ = true;
    runner_->stop_now();
    log("⚠️ 終了のため、発信中の通話をすべて切断します。チェック中だった番号は次回もう一度チェックします。");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    while (!run_done_) {
        // A worker may place the call it took just before the stop.
        lock.unlock();
        runner_->hangup_all();
        lock.lock();
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        run_done_changed_.wait_until(lock, std::min(deadline, now + kHangUpAgain), [this] { return run_done_; });
    }
    return run_done_;
}

// Runs on the host's thread once the run is over, and settles whether the list was finished before
// the host is told.
void Campaign::end_step()
{
    if (run_thread_.joinable())
        run_thread_.join();
    // The runner's own counts for the list it holds, never what is shown.
    const auto [handed_out, count] = runner_->position();
    if (runner_->checkpoint_behind())
        log("⚠️ 進捗（" + resume_state_path().string() +
            "）を保存できないまま停止しました。次回の再開では、結果を書き込み済みの番号をもう一度チェックすることがあります。");
    // Numbers given back are not in handed_out, so 98 of 100 means two are still to be called and
    // the list stays open for another start. The promise of a clean resume is left out when the
    // checkpoint is behind.
    if (handed_out < count) {
        all_done_ = false;
        log("ℹ️ 途中停止を検出 False（進捗: " + std::to_string(handed_out) + " / " + std::to_string(count) + "）。" +
            (runner_->checkpoint_behind() ? std::string() : std::string("次回、続きから安全に再開できます。")));
    } else {
        all_done_ = true;
    }
    // active_ is still true during this callback, so a start() made from inside it does nothing.
    host_.run_ended(all_done_);
    log("🏁 【全体】すべての監視処理が安全に終了しました。");
    log("待機中");
    active_ = false;
}

void Campaign::keep_checkpoint()
{
    keep_resume_checkpoint();
}

void Campaign::stop_lines()
{
    runner_->stop_lines();
}

std::pair<int, int> Campaign::position() const
{
    return runner_->position();
}

RunCounts Campaign::counts() const
{
    return runner_->counts();
}
