// Renders the main window offscreen to PNG files: once with both sections
// closed, once with both open. Runs in a temporary working directory seeded
// with sample settings, so nothing of the operator's is touched.
#include "app/controller.h"
#include "gui/gui.h"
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

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screenshots")).absolutePath();
    QDir().mkpath(out);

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
