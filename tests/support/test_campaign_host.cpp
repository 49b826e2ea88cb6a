/*
 * Records what a campaign run logs and reports, and runs its posted tasks on the thread that calls
 * run_posted() or run_until(). Mutexes guard the log lines, the task queue and the recorded
 * progress and rows, so other threads may add to them while the test waits by polling.
 */
#include "test_campaign_host.h"

#include <algorithm>
#include <thread>

void LogLines::append_line(const std::string& line)
{
    std::lock_guard lock(mutex);
    // Drops the 11 characters of the time stamp; a line shorter than that makes substr throw.
    // lines and times grow together under the lock, so one index serves both.
    lines.push_back(line.substr(std::string("[00:00:00] ").size()));
    times.push_back(Clock::now());
}

std::optional<LogLines::Clock::time_point> LogLines::last(const std::string& prefix)
{
    std::lock_guard lock(mutex);
    for (size_t i = lines.size(); i-- > 0;)
        if (lines[i].starts_with(prefix))
            return times[i];
    return std::nullopt;
}

long LogLines::count(const std::string& message)
{
    std::lock_guard lock(mutex);
    return std::count(lines.begin(), lines.end(), message);
}

long LogLines::count_starting(const std::string& prefix)
{
    std::lock_guard lock(mutex);
    return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); });
}

bool LogLines::wait_for(const std::string& prefix, std::chrono::seconds limit)
{
    const auto until = Clock::now() + limit;
    // The lock is held only inside last(), leaving append_line() free to add the awaited line
    // between polls.
    while (!last(prefix)) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void TestCampaignHost::post(std::function<void()> task)
{
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
}

void TestCampaignHost::show_progress(int value, int total)
{
    std::lock_guard lock(mutex);
    shown.emplace_back(value, total);
}

void TestCampaignHost::row_written(const ResultRow& row, const std::string& recording)
{
    std::lock_guard lock(mutex);
    rows.emplace_back(row, recording);
}

void TestCampaignHost::run_posted()
{
    std::vector<std::function<void()>> now;
    {
        std::lock_guard lock(mutex);
        // Tasks run from the swapped-out list with the mutex released, so a task may call post();
        // what it posts waits for the next call.
        now.swap(tasks);
    }
    for (auto& task : now)
        task();
}

bool TestCampaignHost::run_until(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex);
            if (!tasks.empty()) {
                task = std::move(tasks.front());
                tasks.erase(tasks.begin());
            }
        }
        // done() is asked again after each task, and the limit is checked only when the queue was
        // empty.
        if (task)
            task();
        else if (std::chrono::steady_clock::now() > until)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
