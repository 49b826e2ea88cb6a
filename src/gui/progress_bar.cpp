/*
 * Stores a maximum and a value and paints their ratio as a two-tone band; set_progress merely
 * schedules the repaint, and paintEvent works out the width.
 */
#include "gui/progress_bar.h"

#include <QPainter>

#include <algorithm>

namespace {
const QColor kBackground(0xE2, 0xE8, 0xF0);
const QColor kFrame(0xCB, 0xD5, 0xE0);
const QColor kEdge(0xA0, 0xAE, 0xC0);
const QColor kBand(0x00, 0x66, 0xFF);
const QColor kBandLight(0x66, 0xA3, 0xFF);
constexpr int kHeight = 20;
} // namespace

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kHeight + 2);
    // Qt no longer clears the background, so paintEvent must fill the whole widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProgressBar::set_progress(double maximum, double value)
{
    max_val = std::max(1.0, maximum);
    current_val = value;
    update();
}

int ProgressBar::bar_width(double maximum, double value)
{
    if (value <= 0)
        return 0;
    // For 1 of 8 the ratio is 0.125, and 750 * 0.125 = 93.75 is cut to 93.
    const double ratio = std::min(1.0, value / std::max(1.0, maximum));
    return static_cast<int>(kFullWidth * ratio);
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setPen(QPen(kEdge, 1));
    painter.drawLine(0, 0, kFullWidth, 0);
    painter.drawLine(0, 0, 0, kHeight);
    const int width = bar_width(max_val, current_val);
    if (width > 0) {
        painter.fillRect(QRect(1, 1, width - 1, 18), kBand);
        painter.fillRect(QRect(1, 1, width - 1, 5), kBandLight);
    }
    painter.setPen(QPen(kFrame, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen draws on the right and bottom edges, hence the reduced rectangle.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
