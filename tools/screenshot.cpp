// Renders the main window offscreen to PNG files: once with both sections
// closed, once with both open. Runs in a temporary working directory seeded
// with sample settings, so nothing of the operator's is touched.
//
// With --after-run it works in the current directory instead (scripts/demo
// prepares one): the list resumed at start-up is run to its end, without
// the speech model when there is none, and the window is rendered then,
// with its results section open.
#include "app/controller.h"
#include "gui/main_window.h"
#include "data/settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

void settle()
{
    // Long enough for the start-up timers (the retention badge's 100 ms).
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 250)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool save(MainWindow& window, const QString& file)
{
    settle();
    if (!window.grab().save(file)) {
        std::cerr << "cannot write " << file.toStdString() << std::endl;
        return false;
    }
    std::cout << file.toStdString() << std::endl;
    return true;
}

} // namespace

int after_run(const QString& out)
{
    Controller controller({[](const QString& title, const QString& text) {
                               std::cerr << title.toStdString() << ": " << text.toStdString() << std::endl;
                           },
                           [](const QString&, const QString&) { return true; },
                           {}});
    if (!controller.start_up())
        return 1;
    MainWindow& window = controller.window();
    window.set_show_message([](MessageKind, const QString& title, const QString& text) {
        std::cerr << title.toStdString() << ": " << text.toStdString() << std::endl;
    });
    window.setMinimumSize(MainWindow::kWidth, 960);
    window.show();
    controller.start();
    QElapsedTimer timer;
    timer.start();
    while (controller.run_active() && timer.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const bool ok = save(window, out + "/after_run.png");
    return ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screenshots")).absolutePath();
    QDir().mkpath(out);
    if (argc > 2 && QString(argv[2]) == "--after-run")
        return after_run(out);

    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path())) {
        std::cerr << "cannot create a temporary working directory" << std::endl;
        return 1;
    }
    {
        SettingsManager seed;
        seed.set_accounts({{"192.0.2.10:5060", "201", "201", "sample", "未登録"},
                           {"192.0.2.10:5060", "202", "202", "sample", "未登録"}});
        seed.set("end_time", "20:30");
        seed.save();
    }

    Controller controller;
    if (!controller.start_up())
        return 1;
    MainWindow& window = controller.window();
    window.setMinimumSize(MainWindow::kWidth, 460);
    window.show();
    bool ok = save(window, out + "/main_closed.png");
    window.toggle_sip();
    window.toggle_option();
    ok = save(window, out + "/main_open.png") && ok;
    return ok ? 0 : 1;
}
