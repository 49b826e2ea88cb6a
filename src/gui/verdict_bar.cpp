/*
 * Shows one verdict's count as a painted bar with text for assistive tools. show_count stores the
 * values, sets the accessible texts and tooltip and schedules a repaint. paintEvent later lays out
 * name, track, band and count from the stored values and the current width, so a resize needs no
 * new call.
 */
#include "gui/verdict_bar.h"

#include "data/verdict_meanings.h"
#include "gui/ui_fonts.h"

#include <QPainter>

#include <algorithm>

namespace {
const QColor kBand(0x00, 0x66, 0xFF);
const QColor kText(0x2D, 0x37, 0x48);
const QColor kTrack(0xE2, 0xE8, 0xF0);
constexpr int kCountRoom = 44;   // up to five digits after the band
} // namespace

VerdictBar::VerdictBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
    setFont(ui_font(UiFamily::YuGothicUI, 9));
    setAutoFillBackground(false);
}

void VerdictBar::show_count(const QString& verdict, int count, int highest, int name_width)
{
    verdict_ = verdict;
    count_ = count;
    highest_ = std::max(1, highest);
    name_width_ = name_width;
    const std::string_view text = verdict_meaning(verdict.toStdString());
    const QString meaning = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    setObjectName("verdict_bar_" + verdict);
    setAccessibleName(QString("%1 %2件").arg(verdict).arg(count));
    setAccessibleDescription(meaning);
    // An empty meaning leaves the accessible name as the tooltip, so that name has to be set
    // first.
    setToolTip(meaning.isEmpty() ? accessibleName() : QString("%1: %2").arg(verdict, meaning));
    update();
}

int VerdictBar::band_width(int count, int highest, int room)
{
    if (count <= 0 || room <= 0)
        return 0;
    const double ratio = std::min(1.0, static_cast<double>(count) / std::max(1, highest));
    // The cast truncates, and the lower bound keeps a small count visible: in 200 pixels 3 of 12
    // gives 50, while 1 of 1000 gives 0.2, cut to 0 and raised to 1. The early return guarantees a
    // room of at least 1, without which the bounds of std::clamp would cross.
    return std::clamp(static_cast<int>(room * ratio), 1, room);
}

void VerdictBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(kText);
    const QRect name_box(0, 0, name_width_ - 6, height());
    painter.drawText(name_box, Qt::AlignRight | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(verdict_, Qt::ElideRight, name_box.width()));
    const int room = std::max(0, width() - name_width_ - kCountRoom);
    const QRect track(name_width_, 4, room, height() - 8);
    painter.fillRect(track, kTrack);
    const int band = band_width(count_, highest_, room);
    painter.fillRect(QRect(track.left(), track.top(), band, track.height()), kBand);
    painter.drawText(QRect(track.left() + band + 4, 0, kCountRoom + room - band, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::number(count_));
}
