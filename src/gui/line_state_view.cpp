/*
 * Shows what each line is doing as a column of labels. show_state() stores a line's state and has
 * redraw() rebuild the texts through line_state_text(); while a call lasts, the one-second timer
 * runs redraw() as well, so the seconds count on. `labels` and `states` share their index and grow
 * together, which redraw() relies on.
 */
#include "gui/line_state_view.h"

#include "gui/ui_fonts.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

QString line_state_text(const LineState& state, std::chrono::steady_clock::time_point now)
{
    switch (state.kind) {
    case LineState::Kind::registering:
        return "登録中";
    case LineState::Kind::idle:
        return "待機";
    case LineState::Kind::calling: {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - state.since).count();
        // A start time later than `now` would count negative, so it is held at 0; 12.9 seconds
        // show as 12.
        return QString("発信中 %1 %2秒").arg(qt(state.number)).arg(std::max<long long>(0, seconds));
    }
    case LineState::Kind::out:
        return state.reason.empty() ? QString("停止") : QString("停止 (%1)").arg(qt(state.reason));
    case LineState::Kind::failed:
        // Without a reason the text would end in a space, which trimmed() takes off.
        return QString("登録失敗 %1").arg(qt(state.reason)).trimmed();
    }
    return {};
}

LineStateView::LineStateView(QWidget* parent) : QWidget(parent)
{
    setObjectName("line_states");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 4, 2, 0);
    column->setSpacing(2);
    tick = new QTimer(this);
    tick->setInterval(1000);
    connect(tick, &QTimer::timeout, this, &LineStateView::redraw);
}

void LineStateView::show_state(int line, const LineState& state)
{
    if (line < 0)
        return;
    while (static_cast<int>(labels.size()) <= line) {
        auto* label = new QLabel(this);
        label->setObjectName(QString("line_state_%1").arg(labels.size()));
        label->setProperty("lineState", true);
        label->setFont(ui_font(UiFamily::Consolas, 10));
        layout()->addWidget(label);
        labels.push_back(label);
        states.emplace_back();
    }
    states[line] = state;
    redraw();
    emit state_changed(line, state.kind);
}

QString LineStateView::text_of(int line) const
{
    if (line < 0 || line >= static_cast<int>(labels.size()))
        return {};
    return labels[line]->text();
}

void LineStateView::redraw()
{
    const auto now = std::chrono::steady_clock::now();
    bool calling = false;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (!states[i])
            continue;
        // Lines count from 0 inside and from 1 on screen.
        labels[i]->setText(QString("回線%1: %2").arg(i + 1).arg(line_state_text(*states[i], now)));
        calling = calling || states[i]->kind == LineState::Kind::calling;
    }
    // The clock only runs while there are seconds to count.
    if (calling && !tick->isActive())
        tick->start();
    else if (!calling)
        tick->stop();
}
