#pragma once

#include "engine/lines/line_state.h"

#include <QGroupBox>

class LineStateView;
class ProgressBar;
class QLabel;

// The progress section "稼働進捗ステータス": "{done} / {total}", the bar, and
// what each line is doing.
class ProgressSection : public QGroupBox {
    Q_OBJECT
public:
    explicit ProgressSection(QWidget* parent = nullptr);

    void show_progress(int shown, int total);
    // "{done} / {total}" as shown, "0 / 0" before any progress.
    QString progress_text() const;

    void show_line_state(int line, const LineState& state);
    LineStateView& line_states() { return *lines; }

private:
    QLabel* progress_label = nullptr;
    ProgressBar* progress = nullptr;
    LineStateView* lines = nullptr;
};
