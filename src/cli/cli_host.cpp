/*
 * Lets campaign threads hand work to the main thread: post() queues a task under the mutex, and
 * run_posted() waits for tasks and runs them. Progress goes to the console, and a text equal to
 * the last one is skipped.
 */
#include "cli/cli_host.h"

#include "cli/console.h"

CliHost::CliHost(Console& console_, const SettingsManager& settings_) : console(console_), settings(settings_) {}

void CliHost::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    posted.notify_one();
}

void CliHost::show_progress(int shown, int real_total)
{
    // Outside a run no call is under way: all shown are done.
    show_counts(RunCounts{shown, 0, real_total});
}

void CliHost::show_counts(const RunCounts& counts)
{
    // Lines finishing together report the same counts; once is enough.
    std::string text = run_counts_text(counts);
    if (text == progress_)
        return;
    progress_ = std::move(text);
    console.progress(progress_);
}

const SettingsManager* CliHost::shared_settings() const
{
    return &settings;
}

std::string CliHost::how_to_import() const
{
    return "先に brenvik-cli run LIST.csv で電話番号リストを取り込んでください。";
}

bool CliHost::run_posted(std::chrono::milliseconds limit)
{
    std::deque<std::function<void()>> now;
    {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups, and tasks that are already queued are taken
        // without waiting.
        if (!posted.wait_for(lock, limit, [this] { return !tasks.empty(); }))
            return false;
        // The tasks run with the mutex released, so one may call post() without deadlock; what it
        // posts waits for the next call.
        now.swap(tasks);
    }
    for (auto& task : now)
        task();
    return true;
}
