#include "app/window_host.h"

#include "app/results_feed.h"
#include "gui/account_section.h"
#include "gui/main_window.h"
#include "gui/progress_section.h"

#include <QMetaObject>

WindowHost::WindowHost(MainWindow& window_, SettingsManager& settings_, ResultsFeed& results_,
                       std::function<void(bool finished)> ended_)
    : window(window_), settings(settings_), results(results_), ended(std::move(ended_))
{
}

void WindowHost::post(std::function<void()> task)
{
    // Queued on the window: dropped, not run, once the window is gone.
    QMetaObject::invokeMethod(&window, std::move(task), Qt::QueuedConnection);
}

void WindowHost::show_progress(int shown, int real_total)
{
    window.show_progress(shown, real_total);
}

void WindowHost::show_counts(const RunCounts& counts)
{
    // During a run the label and the results' counts are drawn from the
    // same reading, so they never disagree.
    const RunCounts shown = results.show_pace().value_or(counts);
    window.show_progress(shown.done, shown.total);
}

const SettingsManager* WindowHost::shared_settings() const
{
    return &settings;
}

void WindowHost::show_line_state(int line, const LineState& state)
{
    // The pace first: whoever watches the line sees the calls under way counted.
    post([this, line, state] {
        if (const auto counts = results.show_pace())
            window.show_progress(counts->done, counts->total);
        window.accounts().show_line_state(line, state);
        window.progress().show_line_state(line, state);
    });
}

void WindowHost::row_written(const ResultRow& row, const std::string& recording)
{
    // Captured by value, because the caller's references may be gone when the task runs.
    post([this, row, recording] { results.add(row, recording); });
}

void WindowHost::run_ended(bool finished)
{
    // The callback may be empty; the feed still shows its last pace and stops its timer.
    if (ended)
        ended(finished);
    results.run_ended();
}

void WindowHost::warn(const StartRefusal& warning)
{
    if (window.show_message)
        window.show_message(MessageKind::warning, QString::fromStdString(warning.title),
                            QString::fromStdString(warning.text));
}
