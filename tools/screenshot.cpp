// Renders the main window offscreen to PNG files: once with both sections
// closed, once with both open. Runs in a temporary working directory seeded
// with sample settings, so nothing of the operator's is touched.
//
// With --after-run it works in the current directory instead (scripts/demo
// prepares one): the list resumed at start-up is run to its end, without
// the speech model when there is none, and the main window and the results
// window are rendered then, each alone and on the screen where it stands.
//
// Offscreen the screen is a laptop's 1366×768, the smallest the windows
// are made for.
#include "app/controller.h"
#include "data/settings_keys.h"
#include "gui/main_window.h"
#include "gui/results_window.h"
#include "data/settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScreen>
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

bool save(const QImage& image, const QString& file)
{
    if (!image.save(file)) {
        std::cerr << "cannot write " << file.toStdString() << std::endl;
        return false;
    }
    std::cout << file.toStdString() << std::endl;
    return true;
}

bool save(QWidget& window, const QString& file)
{
    settle();
    return save(window.grab().toImage(), file);
}

// The whole screen with `window` where it stands on it (offscreen there is
// no frame to draw: a grey line stands for the title bar's edge).
bool save_on_screen(QWidget& window, const QString& file)
{
    settle();
    const QRect screen = window.screen()->geometry();
    QImage image(screen.size(), QImage::Format_RGB32);
    image.fill(QColor(0x3A, 0x4A, 0x5A));
    QPainter painter(&image);
    const QRect frame = window.frameGeometry().translated(-screen.topLeft());
    painter.fillRect(frame, QColor(0xC8, 0xCC, 0xD0));
    painter.drawImage(window.geometry().topLeft() - screen.topLeft(), window.grab().toImage());
    painter.end();
    return save(image, file);
}

// Offscreen, a 1366×768 screen unless the caller gave a platform of its own.
void use_laptop_screen(const QTemporaryDir& config)
{
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen" || !config.isValid())
        return;
    const QString file = config.filePath("screen.json");
    QFile json(file);
    if (!json.open(QIODevice::WriteOnly))
        return;
    json.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                   "logicalDpi": 96, "logicalBase": 96, "dpr": 1}], "windowFrameMargins": true})");
    json.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).toLocal8Bit());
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
    // Where run() puts it.
    const QRect screen = window.screen()->availableGeometry();
    window.move(screen.x() + (screen.width() - MainWindow::kWidth) / 2, screen.y() + (screen.height() - 460) / 2);
    window.show();
    controller.start();
    QElapsedTimer timer;
    timer.start();
    while (controller.run_active() && timer.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    bool ok = save(window, out + "/after_run.png");
    ok = save(window.results_window(), out + "/results_after_run.png") && ok;
    ok = save_on_screen(window, out + "/main_on_screen.png") && ok;
    ok = save_on_screen(window.results_window(), out + "/results_on_screen.png") && ok;
    return ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    const QTemporaryDir screen_config;
    use_laptop_screen(screen_config);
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
        seed.set(settings_key::end_time, "20:30");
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
