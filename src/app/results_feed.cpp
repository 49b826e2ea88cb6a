#include "app/results_feed.h"

#include "gui/line_state_view.h"
#include "gui/main_window.h"
#include "gui/progress_section.h"
#include "gui/results_section.h"
#include "gui/sound_section.h"
#include "platform/trace.h"

#include <QObject>
#include <QTimer>

namespace {
constexpr int kReadPeriodMs = 500;
}

ResultsFeed::ResultsFeed(MainWindow& window_, std::function<int()> remaining_)
    : window(window_), remaining(std::move(remaining_))
{
    timer = new QTimer(&window);
    timer->setInterval(kReadPeriodMs);
    QObject::connect(timer, &QTimer::timeout, &window, [this] { update(); });
    QObject::connect(&window.results(), &ResultsSection::row_activated, &window,
                     [this](int index) { play_row(index); });
    // A line turns idle once its row is on disk: the table follows at once.
    QObject::connect(&window.progress().line_states(), &LineStateView::state_changed, &window,
                     [this](int, LineState::Kind kind) {
                         if (kind == LineState::Kind::idle)
                             update();
                     });
}

ResultsFeed::~ResultsFeed()
{
    timer->stop();
}

void ResultsFeed::reload()
{
    ResultFileTail::Read read;
    try {
        read = tail.read_new();
    } catch (const std::system_error& e) {
        // Held by another program for a moment: the next read catches up.
        trace(std::string("[ResultsFeed] ") + e.what());
        return;
    }
    if (read.restarted) {
        window.results().clear_rows();
        rows_at_start = 0;
    }
    window.results().add_rows(read.rows);
}

void ResultsFeed::run_started()
{
    reload();
    started = std::chrono::steady_clock::now();
    rows_at_start = static_cast<int>(window.results().rows().size());
    running = true;
    window.show_results();
    update();
    timer->start();
}

void ResultsFeed::run_ended()
{
    update();
    running = false;
    timer->stop();
}

void ResultsFeed::update()
{
    reload();
    if (!running)
        return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    const int done = static_cast<int>(window.results().rows().size()) - rows_at_start;
    window.results().show_pace(elapsed, done, remaining());
}

void ResultsFeed::play_row(int index)
{
    const auto& rows = window.results().rows();
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return;
    if (auto file = find_recording(rows[index])) {
        window.sound().play(*file);
    } else {
        window.show_message(MessageKind::information, "録音",
                            QString("この行（%1）の録音ファイルはありません。").arg(QString::fromStdString(rows[index].number)));
    }
}
