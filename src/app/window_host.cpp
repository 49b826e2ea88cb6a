#include "app/window_host.h"

#include "gui/gui.h"
#include "gui/progress_bar.h"

#include <QLabel>
#include <QMetaObject>

WindowHost::WindowHost(MainWindow& window_, SettingsManager& settings_) : window(window_), settings(settings_) {}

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
