#include "gui/verdict_chart.h"

#include "gui/ui_fonts.h"
#include "gui/verdict_bar.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

VerdictChart::VerdictChart(QWidget* parent) : QWidget(parent)
{
    setObjectName("verdict_chart");
    setAccessibleName("判定ごとの件数");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QWidget#verdict_chart { background: #FFFFFF; }");
    setMinimumSize(280, kRows * VerdictBar::kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    empty_note = new QLabel("結果はまだありません", this);
    empty_note->setObjectName("verdict_chart_empty");
    empty_note->setFont(ui_font(UiFamily::YuGothicUI, 9));
    column->addWidget(empty_note);
    column->addStretch(1);
}

void VerdictChart::show_counts(const std::vector<ResultSummary::Count>& counts)
{
    int highest = 1;
    int name_width = 0;
    const QFontMetrics metrics(ui_font(UiFamily::YuGothicUI, 9));
    for (const ResultSummary::Count& count : counts) {
        highest = std::max(highest, count.count);
        name_width = std::max(name_width, metrics.horizontalAdvance(QString::fromStdString(count.verdict)));
    }
    // A name too long for the chart is cut rather than the bands squeezed.
    name_width = std::min(name_width + 10, std::max(width(), minimumWidth()) / 2);
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (bars_.size() < counts.size()) {
        auto* bar = new VerdictBar(this);
        column->insertWidget(static_cast<int>(bars_.size()), bar);
        bar->show();   // now, not once the layout gets to it: a screen reader may ask at once
        bars_.push_back(bar);
    }
    // Bars beyond the counts go: a screen reader must not find them.
    while (bars_.size() > counts.size()) {
        delete bars_.back();
        bars_.pop_back();
    }
    for (std::size_t i = 0; i < bars_.size(); ++i)
        bars_[i]->show_count(QString::fromStdString(counts[i].verdict), counts[i].count, highest, name_width);
    empty_note->setVisible(counts.empty());
}

std::vector<const VerdictBar*> VerdictChart::bars() const
{
    return {bars_.begin(), bars_.end()};
}
