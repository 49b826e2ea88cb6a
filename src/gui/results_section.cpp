#include "gui/results_section.h"

#include "data/verdict_meanings.h"
#include "data/verdict_names.h"
#include "gui/ui_fonts.h"
#include "gui/verdict_chart.h"

#include <QCheckBox>
#include <QComboBox>
#include <algorithm>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QBoxLayout>
#include <QResizeEvent>
#include <QStyle>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The combo's entry for a set chosen with the button beside it.
constexpr const char* kSeveral = "__several__";
// On the time cell: the row's check left a recording.
constexpr int kHasRecording = Qt::UserRole + 2;

enum Column { kTime, kNumber, kVerdict, kSip, kReason, kVoice, kText, kColumns };

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

QString qt(std::string_view text)
{
    // A string_view need not end in a null character, so its length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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
    grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(15);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    // The filter above the table.
    auto* filter_row = new QWidget(inner);
    auto* filter_layout = new QHBoxLayout(filter_row);
    filter_layout->setContentsMargins(0, 0, 0, 6);
    auto* filter_label = new QLabel("判定で絞り込み:", filter_row);
    filter_label->setFont(ui_font(UiFamily::SegoeUISemibold, 9));
    filter = new QComboBox(filter_row);
    filter->setObjectName("result_filter");
    filter->setAccessibleName("判定で絞り込み");
    filter->setFont(ui_font(UiFamily::YuGothicUI, 9));
    filter->setFocusPolicy(Qt::StrongFocus);
    filter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filter_label->setBuddy(filter);
    several_button = new QToolButton(filter_row);
    several_button->setObjectName("result_filter_several");
    several_button->setText("複数の判定…");
    several_button->setAccessibleName("複数の判定で絞り込み");
    several_button->setFont(ui_font(UiFamily::YuGothicUI, 9));
    filter_layout->addWidget(filter_label);
    filter_layout->addWidget(filter);
    filter_layout->addWidget(several_button);
    filter_layout->addStretch(1);
    speech_label = new QLabel(qt(kNotTranscribed), filter_row);
    speech_label->setObjectName("speech_label");
    speech_label->setFont(ui_font(UiFamily::YuGothicUI, 9, true));
    speech_label->setStyleSheet("color: #b00020;");
    speech_label->setToolTip("この実行は音声認識モデルなしで行われました。録音のある行は、音声欄に「音声認識なし」と記録されています。"
                             "モデルを入れてから、その番号をもう一度確認してください。");
    speech_label->hide();
    filter_layout->addWidget(speech_label);
    // Under the filter: beside the main window the row has no room for it.
    auto* top = new QWidget(inner);
    auto* top_layout = new QVBoxLayout(top);
    top_layout->setContentsMargins(0, 0, 0, 0);
    top_layout->setSpacing(0);
    filter_row->setParent(top);
    top_layout->addWidget(filter_row);
    speech_columns = new QCheckBox("音声・認識テキストの列を表示", top);
    speech_columns->setObjectName("show_speech_columns");
    speech_columns->setFont(ui_font(UiFamily::YuGothicUI, 9));
    top_layout->addWidget(speech_columns);
    grid->addWidget(top, 0, 0);

    table = new QTableWidget(0, kColumns, inner);
    table->setObjectName("result_table");
    table->setAccessibleName("チェック結果の一覧");
    table->setHorizontalHeaderLabels({"時刻", "電話番号", "判定", "SIP", "理由", "音声", "認識テキスト"});
    // What the recording was heard as: on demand, the table stays readable beside the main window.
    table->setColumnHidden(kVoice, true);
    table->setColumnHidden(kText, true);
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
    const QFontMetrics cells(table->font());
    table->setColumnWidth(kTime, cells.horizontalAdvance("00:00:00") + 16);
    table->setColumnWidth(kNumber, cells.horizontalAdvance("0000-0000-0000") + 16);
    table->setColumnWidth(kVerdict, cells.horizontalAdvance("応答あり（稼働中）") + 16);
    table->setColumnWidth(kSip, cells.horizontalAdvance("000") + 16);
    // Room for the recording's mark before the time.
    table->setColumnWidth(kTime, cells.horizontalAdvance("00:00:00") + 16 +
                                     table->style()->pixelMetric(QStyle::PM_SmallIconSize) + 8);
    table->setColumnWidth(kVoice, cells.horizontalAdvance("FAX信号音を検知") + 16);
    grid->addWidget(table, 1, 0);

    // Beside the table: the counts as bars, then the pace.
    side = new QWidget(inner);
    side->setObjectName("results_side");
    side_layout = new QBoxLayout(QBoxLayout::TopToBottom, side);
    side_layout->setContentsMargins(0, 0, 0, 0);
    side_layout->setSpacing(2);
    chart = new VerdictChart(side);
    chart->setFixedWidth(300);
    side_layout->addWidget(chart, 0, Qt::AlignTop);
    side_layout->addSpacing(8);
    auto* pace_column = new QVBoxLayout;
    pace_column->setSpacing(2);
    side_layout->addLayout(pace_column);
    counts_label = pace_line(side, "counts_label");
    pace_label = pace_line(side, "pace_label");
    elapsed_label = pace_line(side, "elapsed_label");
    left_label = pace_line(side, "left_label");
    for (QLabel* label : {counts_label, pace_label, elapsed_label, left_label})
        pace_column->addWidget(label);
    pace_column->addStretch(1);
    grid->addWidget(side, 0, 1, 2, 1, Qt::AlignTop);
    clear_pace();
    update_counts();

    connect(filter, &QComboBox::currentIndexChanged, this, [this] {
        if (filter->currentData().toString() != kSeveral)
            several.clear();
        apply_filter();
    });
    connect(speech_columns, &QCheckBox::toggled, this, [this](bool shown) {
        table->setColumnHidden(kVoice, !shown);
        table->setColumnHidden(kText, !shown);
    });
    several_menu = new QMenu(several_button);
    several_menu->setObjectName("result_filter_menu");
    several_button->setMenu(several_menu);
    several_button->setPopupMode(QToolButton::InstantPopup);
    connect(several_menu, &QMenu::aboutToShow, this, [this] { choose_several(); });
    connect(several_menu, &QMenu::triggered, this, [this] { several_ticked(); });
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        bool ok = false;
        const int index = table->item(row, kTime)->data(Qt::UserRole).toInt(&ok);
        if (ok)
            emit row_activated(index);
    });
}

void ResultsSection::add_rows(const std::vector<ResultRow>& rows)
{
    if (rows.empty())
        return;
    bool at_end = true;
    for (const ResultRow& row : rows) {
        const int index = static_cast<int>(rows_.size());
        rows_.push_back(row);
        // A number's earlier row (before a recheck) leaves the table and the counts.
        if (auto earlier = shown_index.find(row.number); earlier != shown_index.end()) {
            summary_.remove(rows_[static_cast<std::size_t>(earlier->second)]);
            for (int r = 0; r < table->rowCount(); ++r)
                if (table->item(r, kTime)->data(Qt::UserRole).toInt() == earlier->second) {
                    table->removeRow(r);
                    break;
                }
        }
        shown_index[row.number] = index;
        summary_.add(row);
        const int at = table_row_for(row.datetime);
        at_end = at_end && at == table->rowCount();
        table->insertRow(at);
        // The time of day is enough on screen; the date is in the file.
        const QString start = qt(row.datetime);
        const QString cells[] = {start.size() > 11 ? start.mid(11) : start, qt(row.number), qt(row.status),
                                 qt(row.sip_code), qt(row.reason), qt(row.voice), qt(row.text)};
        for (int column = 0; column < kColumns; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            table->setItem(at, column, item);
        }
        table->item(at, kTime)->setData(Qt::UserRole, index);
        table->item(at, kTime)->setData(Qt::UserRole + 1, start);
        table->item(at, kTime)->setToolTip(start);
        const QString meaning = qt(verdict_meaning(row.status));
        if (!meaning.isEmpty())
            table->item(at, kVerdict)->setToolTip(meaning);
        // The whole reason, however narrow the column.
        if (!row.reason.empty())
            table->item(at, kReason)->setToolTip(qt(row.reason));
        if (!row.text.empty())
            table->item(at, kText)->setToolTip(qt(row.text));
        table->setRowHidden(at, !shown(qt(row.status)));
    }
    if (at_end)
        table->scrollToBottom();
    update_counts();
}

void ResultsSection::set_not_transcribed(bool shown)
{
    speech_label->setVisible(shown);
}

bool ResultsSection::not_transcribed_shown() const
{
    return !speech_label->isHidden();
}

// Where a row started at `datetime` goes: after every row that started
// before it or at the same second. Rows come mostly in order, so the
// search starts at the end.
int ResultsSection::table_row_for(const std::string& datetime) const
{
    const QString start = qt(datetime);
    int at = table->rowCount();
    while (at > 0 && !start.isEmpty()) {
        const QString before = table->item(at - 1, kTime)->data(Qt::UserRole + 1).toString();
        if (before.isEmpty() || before <= start)
            break;
        --at;
    }
    return at;
}

void ResultsSection::clear_rows()
{
    rows_.clear();
    shown_index.clear();
    summary_.clear();
    table->setRowCount(0);
    update_counts();
}

void ResultsSection::set_filter(const QString& verdict)
{
    several.clear();
    const int index = filter->findData(verdict);
    filter->setCurrentIndex(index < 0 ? 0 : index);
    apply_filter();
}

void ResultsSection::set_filter(const QStringList& verdicts)
{
    if (verdicts.size() <= 1) {
        set_filter(verdicts.isEmpty() ? QString(kAllVerdicts) : verdicts.front());
        return;
    }
    several = verdicts;
    update_counts();
    filter->setCurrentIndex(filter->findData(kSeveral));
    apply_filter();
}

std::vector<std::string> ResultsSection::shown_verdicts() const
{
    std::vector<std::string> verdicts;
    if (!several.isEmpty()) {
        for (const QString& verdict : several)
            verdicts.push_back(verdict.toStdString());
    } else if (shown_verdict() != kAllVerdicts) {
        verdicts.push_back(shown_verdict().toStdString());
    }
    return verdicts;
}

bool ResultsSection::shown(const QString& verdict) const
{
    if (!several.isEmpty())
        return several.contains(verdict);
    const QString one = shown_verdict();
    return one == kAllVerdicts || one == verdict;
}

// The button's menu: the verdicts present, each with a check box; each
// tick changes the filter at once.
void ResultsSection::choose_several()
{
    several_menu->clear();
    const std::vector<std::string> current = shown_verdicts();
    for (const auto& count : summary_.counts()) {
        QAction* action = several_menu->addAction(QString("%1 (%2)").arg(qt(count.verdict)).arg(count.count));
        action->setData(qt(count.verdict));
        action->setCheckable(true);
        action->setChecked(std::find(current.begin(), current.end(), count.verdict) != current.end());
    }
}

void ResultsSection::several_ticked()
{
    QStringList chosen;
    for (QAction* action : several_menu->actions())
        if (action->isChecked())
            chosen << action->data().toString();
    set_filter(chosen);
}

void ResultsSection::mark_recording(int index)
{
    for (int r = table->rowCount() - 1; r >= 0; --r) {
        QTableWidgetItem* time = table->item(r, kTime);
        if (time->data(Qt::UserRole).toInt() != index)
            continue;
        time->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
        time->setData(kHasRecording, true);
        time->setToolTip(time->data(Qt::UserRole + 1).toString() + "\n録音あり（ダブルクリックで再生）");
        return;
    }
}

bool ResultsSection::has_recording_mark(int table_row) const
{
    const QTableWidgetItem* time = table->item(table_row, kTime);
    return time && time->data(kHasRecording).toBool();
}

int ResultsSection::visible_row_count() const
{
    int count = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        count += table->isRowHidden(row) ? 0 : 1;
    return count;
}

QString ResultsSection::shown_verdict() const
{
    const QVariant verdict = filter->currentData();
    return verdict.isValid() && verdict.toString() != kSeveral ? verdict.toString() : QString(kAllVerdicts);
}

void ResultsSection::apply_filter()
{
    for (int row = 0; row < table->rowCount(); ++row)
        table->setRowHidden(row, !shown(table->item(row, kVerdict)->text()));
}

void ResultsSection::update_counts()
{
    // The filter offers the chart's verdicts in its order, each with its
    // count. Entries are renamed and inserted in place, so the verdict
    // chosen stays chosen and an open list does not jump.
    const QString shown = shown_verdict();
    const auto& counts = summary_.counts();
    filter->blockSignals(true);
    const QString all = QString("%1 (%2)").arg(kAllVerdicts).arg(summary_.total());
    if (filter->count() == 0)
        filter->addItem(all, QString(kAllVerdicts));
    else
        filter->setItemText(0, all);
    for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
        const QString verdict = qt(counts[i].verdict);
        const QString text = QString("%1 (%2)").arg(verdict).arg(counts[i].count);
        if (i + 1 < filter->count() && filter->itemData(i + 1).toString() == verdict)
            filter->setItemText(i + 1, text);
        else
            filter->insertItem(i + 1, text, verdict);
    }
    while (filter->count() > static_cast<int>(counts.size()) + 1)
        filter->removeItem(filter->count() - 1);
    if (!several.isEmpty()) {
        int rows = 0;
        for (const QString& verdict : several)
            rows += summary_.count_of(verdict.toStdString());
        filter->addItem(QString("%1 (%2)").arg(several.join("・")).arg(rows), QString(kSeveral));
        filter->setCurrentIndex(filter->count() - 1);
    }
    filter->blockSignals(false);
    // The whole text of every entry, whatever the style's own estimate.
    int widest = 0;
    for (int i = 0; i < filter->count(); ++i)
        widest = std::max(widest, filter->fontMetrics().horizontalAdvance(filter->itemText(i)));
    filter->setMinimumWidth(widest + filter->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24);
    if (shown_verdict() != shown)
        apply_filter();
    chart->show_counts(counts);
}

void ResultsSection::show_pace(std::chrono::seconds elapsed, int done_in_run, const RunCounts& counts)
{
    const Pace pace = pace_of(done_in_run, elapsed, counts.left());
    counts_label->setText(qt(run_counts_text(counts)));
    // One decimal place: 12.34 is shown as 12.3.
    pace_label->setText(QString("1分あたり: %1 件").arg(pace.per_minute, 0, 'f', 1));
    elapsed_label->setText("経過時間: " + qt(duration_text(elapsed)));
    // Blank until a row gives the pace.
    left_label->setText("残り時間: " + (pace.left ? qt(duration_text(*pace.left)) : QString("—")));
}

void ResultsSection::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    // Beside the main window the section is narrow: the chart and the pace
    // go below the table, side by side, so the table keeps its width.
    const bool narrow = width() < kBesideTableWidth;
    if (narrow == stacked)
        return;
    stacked = narrow;
    grid->removeWidget(side);
    if (stacked) {
        side_layout->setDirection(QBoxLayout::LeftToRight);
        grid->addWidget(side, 2, 0, Qt::AlignLeft);
    } else {
        side_layout->setDirection(QBoxLayout::TopToBottom);
        grid->addWidget(side, 0, 1, 2, 1, Qt::AlignTop);
    }
}

void ResultsSection::show_standing(const RunCounts& counts)
{
    counts_label->setText(qt(run_counts_text(counts)));
}

void ResultsSection::clear_pace()
{
    counts_label->setText("完了 —");
    pace_label->setText("1分あたり: —");
    elapsed_label->setText("経過時間: —");
    left_label->setText("残り時間: —");
}
