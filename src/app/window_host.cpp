#include "app/window_host.h"

#include "gui/gui.h"
#include "gui/progress_bar.h"

#include <QLabel>
#include <QMetaObject>

WindowHost::WindowHost(MainWindow& window_, SettingsManager& settings_, std::function<void(bool finished)> ended_)
    : window(window_), settings(settings_), ended(std::move(ended_))
{
}

void WindowHost::post(std::function<void()> task)
{
    // Queued on the window: dropped, not run, once the window is gone.
    QMetaObject::invokeMethod(&window, std::move(task), Qt::QueuedConnection);
}

void WindowHost::show_progress(int shown, int real_total)
{
    window.progress_label->setText(QString("%1 / %2").arg(shown).arg(real_total));
    window.progress->configure(real_total, shown);
}

const SettingsManager* WindowHost::shared_settings() const
{
    return &settings;
}

void WindowHost::run_ended(bool finished)
{
    window.is_all_done = finished;
    if (ended)
        ended(finished);
}

void WindowHost::warn(const StartRefusal& warning)
{
    if (window.show_message)
        window.show_message(MainWindow::MessageKind::warning, QString::fromStdString(warning.title),
                            QString::fromStdString(warning.text));
}
