#include "engine/call_manager.h"

#include "data/logger.h"
#include "data/result_manager.h"
#include "data/resume_store.h"
#include "data/settings.h"
#include "engine/campaign_host.h"
#include "engine/sip_client.h"
#include "engine/sip_manager.h"
#include "engine/trace.h"
#include "voip/account.h"
#include "voip/error.h"

#include <thread>

CallManager::CallManager(Logger* logger_, speech::ModelLoader model_loader, CheckTiming timing)
    : logger(logger_),
      sip(std::make_unique<SipClient>(std::move(model_loader), timing)),
      result(std::make_unique<ResultManager>())
{
}

CallManager::~CallManager() = default;

void CallManager::log(const std::string& message)
{
    if (logger)
        logger->write(message);
}

void CallManager::show_line(int line, LineState state)
{
    if (app)
        app->show_line_state(line, state);
}

void CallManager::show_registration()
{
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        LineState state;
        state.kind = LineState::Kind::failed;
        state.reason = "応答なし";
        const std::shared_ptr<SipLine> line = sip->manager->get_line("LINE_" + std::to_string(i));
        try {
            if (line && line->pj_account) {
                const voip::AccountInfo info = line->pj_account->getInfo();
                if (info.regIsActive)
                    state = LineState{LineState::Kind::idle, {}, {}, {}};
                else if (info.regStatus >= 300)
                    state.reason = std::to_string(info.regStatus) + " " + info.regStatusText;
            } else {
                state.reason = "アカウントを作成できません";
            }
        } catch (const voip::Error& e) {
            state.reason = e.what();
        }
        show_line(static_cast<int>(i), state);
    }
}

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
        for (std::size_t entry : done)
            if (entry >= first && entry - first < finished.size())
                finished[entry - first] = true;
        done_up_to = 0;
        while (done_up_to < count && finished[done_up_to])
            ++done_up_to;
    }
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
    return {current, static_cast<int>(numbers.size())};
}

int CallManager::total() const
{
    return position().second;
}

void CallManager::stop()
{
    stop_requested = true;
    running = false;
    call_rate.cancel();     // workers waiting for their turn end now
    trace("架電処理停止");
}

double CallManager::max_calls_per_second() const
{
    const SettingsManager* settings = app ? app->shared_settings() : nullptr;
    const SettingsManager::Json value = settings ? settings->get("max_calls_per_second") : SettingsManager::Json();
    if (value.is_number() && value.get<double>() >= 0)
        return value.get<double>();
    if (!value.is_null())
        trace("[CallManager] max_calls_per_second が不正です (" + value.dump() + ")。" +
              std::to_string(SettingsManager::kDefaultMaxCallsPerSecond) + " 件/秒で発信します");
    return SettingsManager::kDefaultMaxCallsPerSecond;
}

bool CallManager::start()
{
    // A stop asked for before this run counts for this run only.
    struct ClearStop {
        std::atomic<bool>& flag;
        ~ClearStop() { flag = false; }
    } clear_stop{stop_requested};
    call_rate.reset(max_calls_per_second());

    for (std::size_t i = 0; i < accounts.size(); ++i)
        show_line(static_cast<int>(i), LineState{LineState::Kind::registering, {}, {}, {}});
    const bool registered = sip->register_accounts(accounts);
    show_registration();
    if (!registered) {
        log("SIP登録失敗");
        return false;
    }
    log("SIP登録完了: " + std::to_string(accounts.size()) + " アカウント");
    if (total() == 0)
        return false;
    {
        std::lock_guard lock(position_lock);
        resume_copy_lines.reset();
    }
    if (!stop_requested)
        running = true;
    result->create();
    trace("架電処理開始");

    std::vector<std::thread> workers;
    if (running) {
        for (size_t i = 0; i < accounts.size(); ++i)
            workers.emplace_back(&CallManager::worker, this, static_cast<int>(i));
    }
    for (auto& thread : workers)
        thread.join();

    const auto [handed_out, count] = position();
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

void CallManager::worker(int line_index)
{
    while (running) {
        // No waiting for a turn once the list has run out.
        const auto [handed_out, listed] = position();
        if (handed_out >= listed)
            return;
        if (!call_rate.acquire() || !running)
            return;
        std::optional<std::pair<int, std::string>> entry = next_entry();
        if (!entry)
            return;
        const int index = entry->first;
        const std::string& number = entry->second;
        try {
            trace(std::string(40, '='));
            trace("チェック開始: " + number);
            log("チェック開始: " + number);
            show_line(line_index, {LineState::Kind::calling, number, {}, std::chrono::steady_clock::now()});
            std::string failure;
            const std::optional<CheckResult> outcome =
                sip->call(line_index, number, app ? app->shared_settings() : nullptr, &failure);
            if (app) {
                const auto [now_at, count] = position();
                app->post([this, now_at = now_at, count = count] { update_progress(now_at, count); });
            }
            if (outcome) {
                log("判定: " + outcome->status + " (" + outcome->voice.value_or("-") + ")");
                result->add(*outcome);
                trace("[WORKER] " + outcome->number + " -> " + outcome->status);
            } else {
                // The trace line alone would never reach the operator.
                log("⚠️ 判定できませんでした [" + number + "]: " + failure);
                trace("[WORKER] " + number + " -> 結果なし");
            }
        } catch (const std::exception& e) {
            log("❌ スレッドエラー [" + number + "]: " + e.what());
        }
        // After the row, so a front end that reads the file on this finds it.
        show_line(line_index, {LineState::Kind::idle, {}, {}, {}});
        // After its row: a kill from here on does not check it again.
        finish(index);
    }
}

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
    const int done_before = real > count ? real - count : 0;
    app->show_progress(done_before + position_now, real);
}
