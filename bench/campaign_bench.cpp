// The whole program under load, driven through its window (offscreen).
//
//   bench_campaign run [lines] [numbers]   (default 8 lines, 1000 numbers)
//   bench_campaign import [rows]           (default 1000000 rows)
//
// run: a list worked over `lines` accounts against one SIPp PBX that refuses
// every call at once (486). Prints numbers per minute next to the most the
// 50 ms poll allows (one poll period per number and line), the process's
// peak memory, and the worst lateness of a 10 ms timer on the GUI thread
// while the workers post their progress and log lines.
//
// import: "CSV読込" of a list of `rows` numbers with a title line, timed from
// the click to the count in the label.

#include "app/controller.h"
#include "data/settings.h"
#include "engine/call_manager.h"
#include "engine/calling_hours.h"
#include "gui/account_section.h"
#include "gui/main_window.h"
#include "gui/window_parts.h"
#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"
#include "support/test_speech_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct TenOClock : LocalClock {
    std::chrono::system_clock::time_point now() const override
    {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        tm.tm_hour = 10;
        tm.tm_min = 0;
        return std::chrono::system_clock::from_time_t(std::mktime(&tm));
    }
};

std::unique_ptr<Controller> open_window()
{
    Controller::Engine engine;
    auto model = std::make_shared<TestSpeechModel>("");
    engine.model_loader = [model](const std::filesystem::path&) { return model; };
    engine.clock = std::make_shared<TenOClock>();
    auto controller = std::make_unique<Controller>(
        Controller::Prompts{[](const QString&, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); },
                            [](const QString&, const QString&) { return true; },
                            {}},
        std::move(engine));
    if (!controller->start_up())
        return nullptr;
    MainWindow& w = controller->window();
    w.set_show_message([](MessageKind, const QString& title, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    });
    part<QLineEdit>(w, "timeout_entry")->setText("1");
    part<QLineEdit>(w, "endtime_entry")->setText("20:59");
    return controller;
}

void write_list(const char* file, int rows)
{
    std::ofstream out(file, std::ios::binary);
    out << "電話番号\n";
    for (int i = 0; i < rows; ++i)
        out << "03" << 10000000 + i << "\n";
}

long peak_memory_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int run_list(std::FILE* figures, int lines, int numbers)
{
    SippOptions options;
    options.scenario = "final_code.xml";
    options.registrar = true;
    options.keys = {{"user", "1001"}, {"pass", "secret"}};
    options.substitutions = {{"code", "486"}, {"reason", "Busy Here"}};
    options.calls = lines + numbers + lines;
    options.timeout = std::chrono::seconds(600);
    SippPeer pbx(options);
    if (!pbx.start()) {
        std::fprintf(stderr, "sipp: %s\n", pbx.report().c_str());
        return 1;
    }
    auto controller = open_window();
    if (!controller)
        return 1;
    MainWindow& w = controller->window();
    write_list("list.csv", numbers);
    w.choose_csv_file = [] { return QString("list.csv"); };
    part<QPushButton>(w, "csv_button")->click();
    AccountList accounts;
    for (int i = 0; i < lines; ++i) {
        AccountRecord account;
        account.server = pbx.address();
        account.user = "1001";
        account.password = "secret";
        accounts.push_back(account);
    }
    w.accounts().set_accounts(std::move(accounts));

    // Lateness of a 10 ms timer: how long the GUI thread was kept from it.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last - 10);
        last = now;
    });

    QElapsedTimer run;
    run.start();
    part<QPushButton>(w, "start_button")->click();
    clock.start();
    tick.start(10);
    while (controller->run_active())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    tick.stop();
    const double seconds = run.elapsed() / 1000.0;
    const double per_minute = numbers * 60.0 / seconds;
    const double ceiling = lines * 60.0 / 0.050;
    std::fprintf(figures, "lines %d, numbers %d: %.1f s, %.0f numbers per minute of at most %.0f (%.0f %%)\n", lines,
                numbers, seconds, per_minute, ceiling, 100.0 * per_minute / ceiling);
    std::fprintf(figures, "label: %s\n", qPrintable(part<QLabel>(w, "progress_label")->text()));
    std::fprintf(figures, "peak memory: %.1f MB\n", peak_memory_kb() / 1024.0);
    std::fprintf(figures, "GUI thread worst lateness: %lld ms\n", static_cast<long long>(worst));
    return 0;
}

int import_list(std::FILE* figures, int rows)
{
    auto controller = open_window();
    if (!controller)
        return 1;
    MainWindow& w = controller->window();
    write_list("list.csv", rows);
    w.choose_csv_file = [] { return QString("list.csv"); };
    QElapsedTimer timer;
    timer.start();
    part<QPushButton>(w, "csv_button")->click();
    const double seconds = timer.elapsed() / 1000.0;
    std::fprintf(figures, "import of %d rows: %.2f s (label %s)\n", rows, seconds, qPrintable(part<QLabel>(w, "progress_label")->text()));
    std::fprintf(figures, "peak memory: %.1f MB\n", peak_memory_kb() / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TempWorkDir dir;
    // The figures go where standard output went; the checks' trace lines,
    // which would bury them, go nowhere.
    std::fflush(stdout);
    std::FILE* figures = fdopen(::dup(STDOUT_FILENO), "w");
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    int code = 2;
    const std::string mode = argc > 1 ? argv[1] : "run";
    if (mode == "run" && !SippPeer::executable().empty())
        code = run_list(figures, argc > 2 ? std::atoi(argv[2]) : 8, argc > 3 ? std::atoi(argv[3]) : 1000);
    else if (mode == "import")
        code = import_list(figures, argc > 2 ? std::atoi(argv[2]) : 1000000);
    else
        std::fprintf(stderr, "usage: bench_campaign run [lines] [numbers] | import [rows]; run needs sipp\n");
    std::fflush(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir.path(), ignored);
    // Workers may still hold the endpoint: no static destructors.
    std::_Exit(code);
}
