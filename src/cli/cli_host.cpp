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
    // Lines finishing together report the same count; once is enough.
    std::string text = std::to_string(shown) + " / " + std::to_string(real_total);
    if (text == progress_ && shown_once)
        return;
    progress_ = std::move(text);
    shown_once = true;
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
        if (!posted.wait_for(lock, limit, [this] { return !tasks.empty(); }))
            return false;
        now.swap(tasks);
    }
    for (auto& task : now)
        task();
    return true;
}
