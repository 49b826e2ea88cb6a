#pragma once

#include <QWidget>

// The progress bar: a maximum and a value, drawn as a blue band that is
// always 750 pixels wide when full, whatever the widget's width.
class ProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFullWidth = 750;

    explicit ProgressBar(QWidget* parent = nullptr);

    // Both at once; a maximum below 1 counts as 1.
    void set_progress(double maximum, double value);
    double maximum() const { return max_val; }
    double value() const { return current_val; }

    // The band's width for a value of a maximum: truncated, never beyond full.
    static int bar_width(double maximum, double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double max_val = 100;
    double current_val = 0;
};
