// The whole program under load, driven through its window (offscreen).
//
//   bench_campaign run [--max-calls-per-second N] [lines] [numbers]
//                                          (default 8 lines, 1000 numbers, 10 a second)
//   bench_campaign import [rows]           (default 1000000 rows)
//
// run: a list worked over `lines` accounts against one SIPp PBX that refuses
// every call at once (486). Prints numbers per minute next to the ceiling:
// the smaller of what the 50 ms poll allows (one poll period per number and
// line) and what the call-rate cap allows (0: no cap, the poll alone), the
// process's peak memory, and the worst lateness of a 10 ms timer on the GUI
// thread while the workers post their progress and log lines. A number
// without its row in result.csv is lost.
//
// import: "CSV読込" of a list of `rows` numbers with a title line, timed from
// the click to the count in the label.

#include "bench_output.h"

#include "app/controller.h"
#include "data/settings.h"
#include "data/settings_keys.h"
#include "engine/campaign/call_manager.h"
#include "engine/campaign/calling_hours.h"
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

// Rows below the title row of result.csv.
int result_rows()
{
    std::ifstream in("result.csv", std::ios::binary);
    int lines = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "\r")
            ++lines;
    return lines > 0 ? lines - 1 : 0;
}

constexpr const char* kName = "bench_campaign";

int run_list(std::FILE* figures, int lines, int numbers, double max_calls_per_second)
{
    SippOptions options;
    options.scenario = "final_code.xml";
    options.registrar = true;
    options.keys = {{"user", "1001"}, {"pass", "secret"}};
    options.substitutions = {{"code", "486"}, {"reason", "Busy Here"}};
    options.calls = lines + numbers + lines;
    options.timeout = std::chrono::seconds(600);
    SippPeer pbx(options);
    if (!pbx.start())
        return bench::fail(kName, "SIPp did not start: " + pbx.error());
    auto controller = open_window();
    if (!controller)
        return bench::fail(kName, "the window did not start");
    controller->settings().set(settings_key::max_calls_per_second, max_calls_per_second);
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
    const int rows = result_rows();
    const int lost = numbers - rows;
    const double per_minute = rows * 60.0 / seconds;
    const double poll_ceiling = lines * 60.0 / 0.050;
    const double ceiling = max_calls_per_second > 0 ? std::min(poll_ceiling, 60.0 * max_calls_per_second) : poll_ceiling;
    bench::Figures line(kName);
    line.add("mode", "run").add("lines", lines).add("numbers", numbers).add("max_calls_per_second", max_calls_per_second, 1);
    line.add("rows", rows).add("lost", lost).add("seconds", seconds, 1).add("per_minute", per_minute, 0);
    line.add("ceiling_per_minute", ceiling, 0).add("of_ceiling_pct", 100.0 * per_minute / ceiling, 0);
    line.add("peak_memory_mb", peak_memory_kb() / 1024.0, 1).add("gui_worst_lateness_ms", static_cast<long long>(worst));
    line.print(figures);
    std::fprintf(figures, "# label: %s\n", qPrintable(part<QLabel>(w, "progress_label")->text()));
    if (rows == 0)
        return bench::fail(kName, "nothing was recorded: no row in result.csv (see the operation log in logs/)");
    if (lost > 0)
        return bench::fail(kName, std::to_string(lost) + " of " + std::to_string(numbers) + " numbers lost");
    return bench::kMeasured;
}

int import_list(std::FILE* figures, int rows)
{
    auto controller = open_window();
    if (!controller)
        return bench::fail(kName, "the window did not start");
    MainWindow& w = controller->window();
    write_list("list.csv", rows);
    w.choose_csv_file = [] { return QString("list.csv"); };
    QElapsedTimer timer;
    timer.start();
    part<QPushButton>(w, "csv_button")->click();
    const double seconds = timer.elapsed() / 1000.0;
    bench::Figures line(kName);
    line.add("mode", "import").add("rows", rows).add("seconds", seconds, 2);
    line.add("peak_memory_mb", peak_memory_kb() / 1024.0, 1);
    line.print(figures);
    std::fprintf(figures, "# label: %s\n", qPrintable(part<QLabel>(w, "progress_label")->text()));
    if (!part<QLabel>(w, "progress_label")->text().contains(QString::number(rows)))
        return bench::fail(kName, "the import did not take every row (label: " +
                                      std::string(qPrintable(part<QLabel>(w, "progress_label")->text())) + ")");
    return bench::kMeasured;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"The whole program under load, driven through its window (offscreen).", kName};
    app.require_subcommand(0, 1);
    int lines = 8;
    int numbers = 1000;
    double max_calls_per_second = SettingsManager::kDefaultMaxCallsPerSecond;
    int rows = 1000000;
    CLI::App* run = app.add_subcommand("run", "A list over LINES accounts against a SIPp PBX answering 486 (the default)");
    run->add_option("--max-calls-per-second", max_calls_per_second, "The call-rate cap over all lines; 0: no cap")
        ->check(CLI::Range(0.0, 100000.0));
    run->add_option("lines", lines, "Lines (accounts), default 8")->check(CLI::Range(1, 256));
    run->add_option("numbers", numbers, "Numbers in the list, default 1000")->check(CLI::Range(1, 10000000));
    CLI::App* import = app.add_subcommand("import", "Time the import of a list of ROWS numbers");
    import->add_option("rows", rows, "Rows, default 1000000")->check(CLI::Range(1, 100000000));
    if (auto done = bench::parse(app, argc, argv))
        return *done;
    const bool importing = import->parsed();
    if (!importing && SippPeer::executable().empty())
        return bench::fail(kName, "SIPp is not installed (Debian: sip-tester)");

    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication qt(qt_argc, argv);
    TempWorkDir dir;
    // The figures go where standard output went; the checks' trace lines,
    // which would bury them, go nowhere.
    std::fflush(stdout);
    std::FILE* figures = fdopen(::dup(STDOUT_FILENO), "w");
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    const int code = importing ? import_list(figures, rows) : run_list(figures, lines, numbers, max_calls_per_second);
    std::fflush(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir.path(), ignored);
    // Workers may still hold the endpoint: no static destructors.
    std::_Exit(code);
}
