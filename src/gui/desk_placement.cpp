#include "gui/desk_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace desk_placement {

namespace {

// The frame's width and height beyond the inside (title bar, borders).
QSize frame_extra(const QWidget& window)
{
    return window.frameGeometry().size() - window.geometry().size();
}

} // namespace

void side_by_side(QWidget& main_window, QWidget& results_window)
{
    const QScreen* screen = main_window.screen() ? main_window.screen() : QGuiApplication::primaryScreen();
    const QRect free = screen->availableGeometry();
    const QSize main_frame = frame_extra(main_window);
    const QSize results_frame = frame_extra(results_window);

    const QRect main_outer = main_window.frameGeometry();
    const QRect results_outer = results_window.frameGeometry();
    if (!results_outer.intersects(main_outer) && free.contains(results_outer) && free.contains(main_outer))
        return;

    // The main window keeps its width; it goes to the left edge, no taller
    // than the screen.
    const int main_height = std::min(main_window.height(), free.height() - main_frame.height());
    main_window.resize(main_window.width(), main_height);
    main_window.move(free.topLeft());

    const int left = free.left() + main_window.width() + main_frame.width();
    const int room = free.right() + 1 - left - results_frame.width();
    const int width = std::max(std::min(room, results_window.width()), kNarrowestResults);
    const int height = free.height() - results_frame.height();
    results_window.setMinimumWidth(std::min(results_window.minimumWidth(), kNarrowestResults));
    results_window.resize(width, height);
    // On a screen too narrow even for that, it overlaps from the right edge.
    results_window.move(std::min(left, free.right() + 1 - width - results_frame.width()), free.top());
}

} // namespace desk_placement
