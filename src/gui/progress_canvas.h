#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

// A small drawing surface with tagged items, on which the progress bar is
// drawn: lines and filled rectangles in canvas coordinates.
class ProgressCanvas : public QWidget {
    Q_OBJECT
public:
    struct Item {
        enum class Kind { Line, Rectangle } kind;
        double x1, y1, x2, y2;
        QColor color;
        QString tag;
    };

    explicit ProgressCanvas(QWidget* parent = nullptr);

    void create_line(double x1, double y1, double x2, double y2, const QColor& color);
    void create_rectangle(double x1, double y1, double x2, double y2, const QColor& fill, const QString& tag);
    void delete_tag(const QString& tag);
    const std::vector<Item>& items() const { return items_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Item> items_;
};
