/*
 * Keeps a list of lines and filled rectangles and draws the whole list at each paint, in the order
 * added, so later items cover earlier ones. Creating and deleting change the list and request a
 * repaint; an item stays until its tag is deleted.
 */
#include "gui/progress_canvas.h"

#include <QPainter>

#include <algorithm>

namespace {
const QColor kBackground(0xE2, 0xE8, 0xF0);
const QColor kHighlight(0xCB, 0xD5, 0xE0);
constexpr int kCanvasHeight = 20;
constexpr int kHighlightThickness = 1;
} // namespace

ProgressCanvas::ProgressCanvas(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kCanvasHeight + 2 * kHighlightThickness);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProgressCanvas::create_line(double x1, double y1, double x2, double y2, const QColor& color)
{
    items_.push_back({Item::Kind::Line, x1, y1, x2, y2, color, QString()});
    update();
}

void ProgressCanvas::create_rectangle(double x1, double y1, double x2, double y2, const QColor& fill,
                                      const QString& tag)
{
    items_.push_back({Item::Kind::Rectangle, x1, y1, x2, y2, fill, tag});
    update();
}

void ProgressCanvas::delete_tag(const QString& tag)
{
    // The kept items move forward in their old order, so the stacking is preserved; when no tag
    // matches, no repaint is requested.
    auto gone = std::remove_if(items_.begin(), items_.end(), [&](const Item& item) { return item.tag == tag; });
    if (gone != items_.end()) {
        items_.erase(gone, items_.end());
        update();
    }
}

void ProgressCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    for (const Item& item : items_) {
        if (item.kind == Item::Kind::Line) {
            painter.setPen(QPen(item.color, 1));
            painter.drawLine(QPointF(item.x1, item.y1), QPointF(item.x2, item.y2));
        } else {
            // Items store two corners, but QRectF takes a size: x1 = 10 and x2 = 60 give a width
            // of 50.
            painter.fillRect(QRectF(item.x1, item.y1, item.x2 - item.x1, item.y2 - item.y1), item.color);
        }
    }
    painter.setPen(QPen(kHighlight, kHighlightThickness));
    painter.setBrush(Qt::NoBrush);
    // Drawn last, so the border stays visible over items that reach the edge.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
