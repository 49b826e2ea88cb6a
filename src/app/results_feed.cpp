#include "app/results_feed.h"

#include "gui/desk_placement.h"
#include "gui/main_window.h"
#include "gui/results_window.h"
#include "gui/results_section.h"
#include "gui/sound_section.h"
#include "platform/trace.h"

#include <QObject>
#include <QTimer>

#include <system_error>

namespace {
// The elapsed time ticks on between rows; half a second keeps its seconds even.
constexpr int kPacePeriodMs = 500;
constexpr int kFramedAfterMs = 300;
}

ResultsFeed::ResultsFeed(MainWindow& window_, std::function<RunCounts()> counts_)
    : window(window_), counts(std::move(counts_))
{
    timer = new QTimer(&window);
    timer->setInterval(kPacePeriodMs);
    QObject::connect(timer, &QTimer::timeout, &window, [this] { show_pace(); });
    QObject::connect(&window.results(), &ResultsSection::row_activated, &window,
                     [this](int index) { play_row(index); });
    // However it is opened (Start, the toggle), it must not cover the main window.
    QObject::connect(&window.results_window(), &ResultsWindow::shown_changed, &window, [this](bool shown) {
        if (shown)
            place_beside();
    });
}

// Beside the main window, now and once more when a window manager has
// framed it (it frames a window only once it is mapped).
void ResultsFeed::place_beside()
{
    desk_placement::side_by_side(window, window.results_window());
    QTimer::singleShot(kFramedAfterMs, &window, [this] { desk_placement::side_by_side(window, window.results_window()); });
}

ResultsFeed::~ResultsFeed()
{
    timer->stop();
}

void ResultsFeed::reload()
{
    window.results().clear_rows();
    window.results().clear_pace();
    window.results().set_not_transcribed(false);
    recordings.clear();
    rows_at_start = 0;
    std::vector<ResultRow> rows;
    try {
        // Whole rows only: a torn last row of a killed run is left out.
        rows = ResultFileTail().read_new().rows;
    } catch (const std::system_error& e) {
        // Held by another program: the table shows the rows from here on.
        trace(std::string("[ResultsFeed] ") + e.what());
    }
    window.results().add_rows(rows);
    recordings.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (find_recording(rows[i]))
            window.results().mark_recording(static_cast<int>(i));
    window.results().show_standing(counts());
}

void ResultsFeed::add(const ResultRow& row, const std::string& recording)
{
    window.results().add_rows({row});
    recordings.emplace_back(recording);
    if (!recording.empty())
        window.results().mark_recording(static_cast<int>(recordings.size()) - 1);
    show_pace();
}

void ResultsFeed::run_started(bool heard)
{
    window.results().set_not_transcribed(!heard);
    started = std::chrono::steady_clock::now();
    rows_at_start = static_cast<int>(window.results().rows().size());
    running = true;
    window.show_results();
    place_beside();
    show_pace();
    timer->start();
}

void ResultsFeed::run_ended()
{
    // Has to come before the flag is cleared, since show_pace() does nothing once `running` is
    // false.
    show_pace();
    running = false;
    timer->stop();
}

std::optional<RunCounts> ResultsFeed::show_pace()
{
    if (!running)
        return std::nullopt;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    const int done = static_cast<int>(window.results().rows().size()) - rows_at_start;
    const RunCounts now = counts();
    window.results().show_pace(elapsed, done, now);
    return now;
}

void ResultsFeed::play_row(int index)
{
    const auto& rows = window.results().rows();
    if (index < 0 || index >= static_cast<int>(rows.size()) || index >= static_cast<int>(recordings.size()))
        return;
    std::optional<std::filesystem::path> file = recordings[index];
    if (!file)
        file = find_recording(rows[index]);
    // The error_code overload keeps an unreadable path from throwing; it then counts as no
    // recording.
    std::error_code missing;
    if (file && !file->empty() && std::filesystem::exists(*file, missing)) {
        window.sound().play(*file);
    } else {
        window.show_message(MessageKind::information, "録音",
                            QString("この行（%1）の録音ファイルはありません。").arg(QString::fromStdString(rows[index].number)));
    }
}
