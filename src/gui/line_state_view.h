#pragma once

#include "engine/lines/line_state.h"

#include <QWidget>

#include <chrono>
#include <optional>
#include <vector>

class QLabel;
class QTimer;

// "登録中", "待機", "発信中 {number} {seconds}秒", "停止 ({reason})" or
// "登録失敗 {reason}", the seconds counted up to `now`.
QString line_state_text(const LineState& state, std::chrono::steady_clock::time_point now);

// One line of text per account, telling what its line is doing. The seconds
// of a call count on while it lasts.
class LineStateView : public QWidget {
    Q_OBJECT
public:
    explicit LineStateView(QWidget* parent = nullptr);

    void show_state(int line, const LineState& state);
    // The text shown for `line` ("回線{n}: ..."), empty for a line never shown.
    QString text_of(int line) const;

signals:
    // Line `line` was given a new state (not sent for the seconds ticking on).
    void state_changed(int line, LineState::Kind kind);

private:
    void redraw();

    std::vector<std::optional<LineState>> states;
    std::vector<QLabel*> labels;
    QTimer* tick = nullptr;
};
