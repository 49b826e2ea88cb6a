#include "gui/results_section.h"

#include "gui/section_style.h"
#include "gui/ui_fonts.h"

#include <QBarCategoryAxis>
#include <QHorizontalBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTableRows = 8;

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

QLabel* pace_line(QWidget* parent, const char* name)
{
    auto* label = new QLabel("—", parent);
    label->setObjectName(name);
    label->setProperty("paceLabel", true);
    label->setFont(ui_font(UiFamily::YuGothicUI, 9, true));
    return label;
}

} // namespace

ResultsSection::ResultsSection(QWidget* parent) : QGroupBox(" チェック結果 ", parent)
{
    setObjectName("results");
    setProperty("section", true);
    setFont(ui_font(UiFamily::SegoeUI, 10, true));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(15, 10, 15, 10);
    auto* inner = new QFrame(this);
    inner->setObjectName("results_inner");
    outer->addWidget(inner);
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(15);
    grid->setColumnStretch(0, 1);

    // The filter above the table.
    auto* filter_row = new QWidget(inner);
    auto* filter_layout = new QHBoxLayout(filter_row);
    filter_layout->setContentsMargins(0, 0, 0, 6);
    auto* filter_label = new QLabel("判定で絞り込み:", filter_row);
    filter_label->setFont(ui_font(UiFamily::SegoeUISemibold, 9));
    filter = new QComboBox(filter_row);
    filter->setObjectName("result_filter");
    filter->setFont(ui_font(UiFamily::YuGothicUI, 9));
    filter->setFocusPolicy(Qt::StrongFocus);
    filter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filter->addItem(kAllVerdicts);
    filter_label->setBuddy(filter);
    filter_layout->addWidget(filter_label);
    filter_layout->addWidget(filter);
    filter_layout->addStretch(1);
    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addWidget(filter_row);
    grid->addLayout(left, 0, 0);

    table = new QTableWidget(0, 5, inner);
    table->setObjectName("result_table");
    table->setHorizontalHeaderLabels({"時刻", "電話番号", "判定", "SIP", "理由"});
    table->setFont(ui_font(UiFamily::YuGothicUI, 9));
    table->horizontalHeader()->setFont(ui_font(UiFamily::YuGothicUI, 9, true));
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setTabKeyNavigation(false);
    table->setWordWrap(false);
    table->verticalHeader()->setDefaultSectionSize(QFontMetrics(table->font()).height() + 6);
    table->setColumnWidth(0, 70);
    table->setColumnWidth(1, 110);
    table->setColumnWidth(2, 120);
    table->setColumnWidth(3, 40);
    const int row_height = table->verticalHeader()->defaultSectionSize();
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() + kTableRows * row_height +
                          2 * table->frameWidth());
    left->addWidget(table);
    left->addStretch(1);

    // Beside the table: the counts as bars, then the pace.
    auto* side = new QWidget(inner);
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(0, 0, 0, 0);
    side_layout->setSpacing(2);

    bars = new QBarSet("件数");
    bars->setColor(QColor(0x00, 0x66, 0xFF));
    // Lying bars: the verdicts read in full on the left.
    auto* series = new QHorizontalBarSeries;
    series->append(bars);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
    chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundRoundness(0);
    verdict_axis = new QBarCategoryAxis;
    verdict_axis->setLabelsFont(ui_font(UiFamily::YuGothicUI, 8));
    count_axis = new QValueAxis;
    count_axis->setLabelFormat("%d");
    count_axis->setLabelsFont(ui_font(UiFamily::Consolas, 7));
    count_axis->setRange(0, 1);
    count_axis->setTickCount(2);
    chart->addAxis(verdict_axis, Qt::AlignLeft);
    chart->addAxis(count_axis, Qt::AlignBottom);
    series->attachAxis(verdict_axis);
    series->attachAxis(count_axis);
    auto* view = new QChartView(chart, side);
    view->setObjectName("verdict_chart");
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedSize(300, 220);
    view->setFocusPolicy(Qt::NoFocus);
    side_layout->addWidget(view);

    pace_label = pace_line(side, "pace_label");
    elapsed_label = pace_line(side, "elapsed_label");
    left_label = pace_line(side, "left_label");
    for (QLabel* label : {pace_label, elapsed_label, left_label})
        side_layout->addWidget(label);
    side_layout->addStretch(1);
    grid->addWidget(side, 0, 1, Qt::AlignTop);
    clear_pace();

    connect(filter, &QComboBox::currentTextChanged, this, [this] { apply_filter(); });
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        bool ok = false;
        const int index = table->item(row, 0)->data(Qt::UserRole).toInt(&ok);
        if (ok)
            emit row_activated(index);
    });
}

void ResultsSection::add_rows(const std::vector<ResultRow>& rows)
{
    if (rows.empty())
        return;
    const QString shown = filter->currentText();
    for (const ResultRow& row : rows) {
        const int index = static_cast<int>(rows_.size());
        rows_.push_back(row);
        summary_.add(row);
        const int at = table->rowCount();
        table->insertRow(at);
        // The time of day is enough on screen; the date is in the file.
        const QString start = qt(row.datetime);
        const QString cells[] = {start.size() > 11 ? start.mid(11) : start, qt(row.number), qt(row.status),
                                 qt(row.sip_code), qt(row.reason)};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (column == 0) {
                item->setData(Qt::UserRole, index);
                item->setToolTip(start);
            }
            table->setItem(at, column, item);
        }
        table->setRowHidden(at, shown != kAllVerdicts && shown != qt(row.status));
        if (filter->findText(qt(row.status)) < 0)
            filter->addItem(qt(row.status));
    }
    table->scrollToBottom();
    update_chart();
}

void ResultsSection::clear_rows()
{
    rows_.clear();
    summary_.clear();
    table->setRowCount(0);
    filter->blockSignals(true);
    filter->clear();
    filter->addItem(kAllVerdicts);
    filter->blockSignals(false);
    update_chart();
}

void ResultsSection::set_filter(const QString& verdict)
{
    const int index = filter->findText(verdict);
    filter->setCurrentIndex(index < 0 ? 0 : index);
}

int ResultsSection::visible_row_count() const
{
    int count = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        count += table->isRowHidden(row) ? 0 : 1;
    return count;
}

void ResultsSection::apply_filter()
{
    const QString shown = filter->currentText();
    for (int row = 0; row < table->rowCount(); ++row)
        table->setRowHidden(row, shown != kAllVerdicts && table->item(row, 2)->text() != shown);
}

void ResultsSection::update_chart()
{
    QStringList names;
    QList<qreal> values;
    int highest = 1;
    // Lying bars are drawn from the bottom up: the first verdict goes last
    // so that the chart reads top down in the operator's order.
    const auto& counts = summary_.counts();
    for (auto count = counts.rbegin(); count != counts.rend(); ++count) {
        names << qt(count->verdict);
        values << count->count;
        highest = std::max(highest, count->count);
    }
    bars->remove(0, bars->count());
    bars->append(values);
    verdict_axis->clear();
    verdict_axis->append(names);
    count_axis->setRange(0, highest);
    count_axis->setTickCount(std::min(highest, 4) + 1);
}

void ResultsSection::show_pace(std::chrono::seconds elapsed, int done, int remaining)
{
    const Pace pace = pace_of(done, elapsed, remaining);
    pace_label->setText(QString("1分あたり: %1 件").arg(pace.per_minute, 0, 'f', 1));
    elapsed_label->setText("経過時間: " + qt(duration_text(elapsed)));
    left_label->setText("残り時間: " + (pace.left ? qt(duration_text(*pace.left)) : QString("—")));
}

void ResultsSection::clear_pace()
{
    pace_label->setText("1分あたり: —");
    elapsed_label->setText("経過時間: —");
    left_label->setText("残り時間: —");
}
