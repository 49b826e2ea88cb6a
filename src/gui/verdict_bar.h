#pragma once

#include <QWidget>

// One bar of the verdict chart: the verdict's name, a band as long as its
// count is of the chart's highest, and the count. A widget of its own so a
// screen reader finds each bar with its text ("話し中 3件") and the mouse
// shows what the verdict means.
class VerdictBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 22;

    explicit VerdictBar(QWidget* parent = nullptr);

    // `name_width`: the pixels before the band, the same for every bar.
    void show_count(const QString& verdict, int count, int highest, int name_width);
    const QString& verdict() const { return verdict_; }
    int count() const { return count_; }

    // The band's length in `room` pixels for `count` of `highest`: at least
    // one pixel for a count above zero, never beyond `room`.
    static int band_width(int count, int highest, int room);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString verdict_;
    int count_ = 0;
    int highest_ = 1;
    int name_width_ = 0;
};
