#include "support/qt_test_main.h"
#include "data/result_manager.h"
#include "data/verdict_meanings.h"
#include "gui/line_state_view.h"
#include "gui/results_section.h"
#include "gui/verdict_bar.h"
#include "gui/verdict_chart.h"
#include "gui/window_parts.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Rows as the result file holds them, read back by the reader the window uses.
std::vector<ResultRow> rows_of(std::initializer_list<std::pair<const char*, const char*>> numbers_and_verdicts)
{
    std::string text = ResultManager::title_row();
    for (const auto& [number, verdict] : numbers_and_verdicts) {
        CheckResult result;
        result.datetime = "2026-03-02 10:00:05";
        result.end_datetime = "2026-03-02 10:00:35";
        result.number = number;
        result.status = verdict;
        result.sip_code = 486;
        // The comma inside the reason would split the row into one column too many if render_row
        // and the parser did not agree on quoting.
        result.reason = "理由, 付き";
        text += ResultManager::render_row(result);
    }
    return parse_result_rows(text);
}

// Reads the table by its own row index, so hidden rows still count as positions; visible_only just
// leaves their text out.
QStringList column(QTableWidget* table, int index, bool visible_only)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        if (!visible_only || !table->isRowHidden(row))
            texts << table->item(row, index)->text();
    return texts;
}

QStringList filter_entries(ResultsSection& section)
{
    auto* filter = part<QComboBox>(section, "result_filter");
    QStringList offered;
    for (int i = 0; i < filter->count(); ++i)
        offered << filter->itemText(i);
    return offered;
}

// What a screen reader finds in the chart: the name of each child it offers.
QStringList accessible_bars(ResultsSection& section)
{
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(part<VerdictChart>(section, "verdict_chart"));
    QStringList names;
    for (int i = 0; i < chart->childCount(); ++i) {
        QAccessibleInterface* child = chart->child(i);
        // Bars that are hidden, and children that are not bars, are passed over, so an empty chart
        // gives an empty list.
        if (!child->state().invisible && qobject_cast<VerdictBar*>(child->object()))
            names << child->text(QAccessible::Name);
    }
    return names;
}

} // namespace

class ResultsSectionTest : public QObject {
    Q_OBJECT
private slots:
    void table_chart_and_filter_follow_the_rows()
    {
        ResultsSection section;
        // Children of a window that was not shown report themselves as invisible, and
        // accessible_bars would then find nothing.
        section.show();
        auto* table = part<QTableWidget>(section, "result_table");
        QCOMPARE(filter_entries(section), QStringList({"すべて (0)"}));
        QCOMPARE(accessible_bars(section), QStringList());
        section.add_rows(rows_of({{"0311", "NO_ANSWER"}, {"0312", "無効番号"}}));
        // The cell holds the time of day of datetime; end_datetime would read 10:00:35.
        QCOMPARE(column(table, 0, false), QStringList({"10:00:05", "10:00:05"}));
        QCOMPARE(column(table, 1, false), QStringList({"0311", "0312"}));
        QCOMPARE(column(table, 3, false), QStringList({"486", "486"}));
        QCOMPARE(column(table, 4, false), QStringList({"理由, 付き", "理由, 付き"}));
        // The reason in full and the verdict's meaning, whatever the column's width.
        QCOMPARE(table->item(0, 4)->toolTip(), QString("理由, 付き"));
        QCOMPARE(table->item(1, 2)->toolTip(), QString::fromStdString(std::string(verdict_meaning("無効番号"))));

        // The filter shows only its verdict, also for rows that come later.
        section.set_filter("NO_ANSWER");
        QCOMPARE(column(table, 2, true), QStringList({"NO_ANSWER"}));
        // Two of these three rows must be hidden on arrival, leaving rows 0 and 3 in view.
        section.add_rows(rows_of({{"0313", "話し中"}, {"0314", "NO_ANSWER"}, {"0315", "メモ"}}));
        QCOMPARE(column(table, 2, true), QStringList({"NO_ANSWER", "NO_ANSWER"}));
        QCOMPARE(section.visible_row_count(), 2);
        QCOMPARE(part<QComboBox>(section, "result_filter")->currentText(), QString("NO_ANSWER (2)"));
        // Entries and bars in the verdicts' fixed order, counts in words.
        QCOMPARE(filter_entries(section),
                 QStringList({"すべて (5)", "無効番号 (1)", "NO_ANSWER (2)", "話し中 (1)", "メモ (1)"}));
        // 無効番号 leads although a NO_ANSWER row arrived first, so the order does not follow the
        // rows. The chart counts hidden rows too, as the filter still shows NO_ANSWER alone.
        QCOMPARE(accessible_bars(section), QStringList({"無効番号 1件", "NO_ANSWER 2件", "話し中 1件", "メモ 1件"}));
        const auto bars = part<VerdictChart>(section, "verdict_chart")->bars();
        QCOMPARE(bars[2]->toolTip(), "話し中: " + QString::fromStdString(std::string(verdict_meaning("話し中"))));
        QCOMPARE(bars[3]->toolTip(), QString("メモ 1件"));
        section.set_filter(ResultsSection::kAllVerdicts);
        QCOMPARE(section.visible_row_count(), 5);

        section.clear_rows();
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(filter_entries(section), QStringList({"すべて (0)"}));
        QCOMPARE(accessible_bars(section), QStringList());
    }

    void bands_scale_to_the_highest_count_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("highest");
        QTest::addColumn<int>("width");
        QTest::newRow("none") << 0 << 5 << 0;
        QTest::newRow("the highest fills the room") << 5 << 5 << 200;
        QTest::newRow("half") << 2 << 4 << 100;
        // 200 * 1 / 100000 is far below one pixel; the result is raised to 1, while a count of 0
        // gets no band.
        QTest::newRow("one of many still shows") << 1 << 100000 << 1;
        // 200 * 9 / 3 would be 600, which is cut to the room of 200.
        QTest::newRow("above the highest stays in") << 9 << 3 << 200;
    }

    void bands_scale_to_the_highest_count()
    {
        QFETCH(int, count);
        QFETCH(int, highest);
        QFETCH(int, width);
        QCOMPARE(VerdictBar::band_width(count, highest, 200), width);
    }

    // The signal must carry the row's index in rows(), not its place among the visible rows: row 2
    // is drawn second here, since row 0 is hidden.
    void double_click_names_the_row_under_the_filter()
    {
        ResultsSection section;
        section.resize(760, 300);
        section.show();
        // Cell positions and mouse events need a laid-out window on screen, so the test waits for
        // it before working out coordinates.
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        section.add_rows(rows_of({{"0311", "NO_ANSWER"}, {"0312", "無効番号"}, {"0313", "無効番号"}}));
        section.set_filter("無効番号");
        QSignalSpy activated(&section, &ResultsSection::row_activated);
        auto* table = part<QTableWidget>(section, "result_table");
        const QRect cell = table->visualItemRect(table->item(2, 1));
        QVERIFY(table->viewport()->rect().contains(cell.center()));
        // A real double click begins with a single one; the size check below shows that this first
        // click does not report the row.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 2);
        QCOMPARE(section.rows()[2].number, std::string("0313"));
    }

    void pace_shows_counts_rate_elapsed_and_time_left()
    {
        ResultsSection section;
        QCOMPARE(part<QLabel>(section, "pace_label")->text(), QString("1分あたり: —"));
        // 3 rows in 90 s: 30 s each, for 7 left of which 1 is under way.
        section.show_pace(90s, 3, RunCounts{3, 1, 10});
        QCOMPARE(part<QLabel>(section, "counts_label")->text(), QString("完了 3 / 10・通話中 1"));
        // 3 rows * 60 / 90 s make 2.0 a minute. The time left is 7 * 30 s = 210 s, or 0:03:30, so
        // the call under way counts as a full one.
        QCOMPARE(part<QLabel>(section, "pace_label")->text(), QString("1分あたり: 2.0 件"));
        QCOMPARE(part<QLabel>(section, "elapsed_label")->text(), QString("経過時間: 0:01:30"));
        QCOMPARE(part<QLabel>(section, "left_label")->text(), QString("残り時間: 0:03:30"));
        // Before the first row: no estimate.
        section.show_pace(5s, 0, RunCounts{0, 2, 10});
        QCOMPARE(part<QLabel>(section, "left_label")->text(), QString("残り時間: —"));
        section.clear_pace();
        QCOMPARE(part<QLabel>(section, "counts_label")->text(), QString("完了 —"));
        QCOMPARE(part<QLabel>(section, "elapsed_label")->text(), QString("経過時間: —"));
    }

    void line_state_texts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        using K = LineState::Kind;
        QTest::newRow("registering") << int(K::registering) << "" << "" << 0 << "登録中";
        QTest::newRow("idle") << int(K::idle) << "" << "" << 0 << "待機";
        QTest::newRow("calling") << int(K::calling) << "0311110001" << "" << 12 << "発信中 0311110001 12秒";
        QTest::newRow("out with reason") << int(K::out) << "" << "503 が続いています" << 0 << "停止 (503 が続いています)";
        QTest::newRow("out") << int(K::out) << "" << "" << 0 << "停止";
        QTest::newRow("failed") << int(K::failed) << "" << "401 Unauthorized" << 0 << "登録失敗 401 Unauthorized";
    }

    void line_state_texts()
    {
        QFETCH(int, kind);
        QFETCH(QString, number);
        QFETCH(QString, reason);
        QFETCH(int, seconds);
        QFETCH(QString, text);
        const auto now = std::chrono::steady_clock::now();
        // One clock reading serves both the start time and the query, so a slow machine cannot add
        // a second. The extra 300 ms put the age at 12.3 s for the calling row, which must print
        // as 12.
        const LineState state{LineState::Kind(kind), number.toStdString(), reason.toStdString(),
                              now - std::chrono::seconds(seconds) - 300ms};
        QCOMPARE(line_state_text(state, now), text);
    }

    void one_line_per_account_in_its_own_place()
    {
        LineStateView view;
        QSignalSpy changed(&view, &LineStateView::state_changed);
        // Account indexes start at 0 and the shown line number is one higher, so index 1 reads
        // 回線2. It is given first to show that the place follows the index, not the order of
        // arrival.
        view.show_state(1, {LineState::Kind::registering, {}, {}, {}});
        QCOMPARE(view.text_of(0), QString());   // not shown yet
        QCOMPARE(view.text_of(1), QString("回線2: 登録中"));
        view.show_state(0, {LineState::Kind::idle, {}, {}, {}});
        QCOMPARE(view.text_of(0), QString("回線1: 待機"));
        QCOMPARE(view.text_of(1), QString("回線2: 登録中"));
        // Each show_state call gave one signal, and its argument is the account index.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toInt(), 1);
    }

    // A recheck's row takes its number's place; rows stand in the order of
    // their start times; several verdicts filter at once; the speech
    // columns on demand; a row with a recording is marked.
    void latest_row_per_number_in_time_order()
    {
        ResultsSection section;
        auto row = [](const char* start, const char* number, const char* verdict) {
            ResultRow r;
            r.datetime = start;
            r.number = number;
            r.status = verdict;
            r.voice = "FAX信号音を検知";
            r.text = "げんざいつかわれておりません";
            return r;
        };
        section.add_rows({row("2026-03-02 10:00:05", "01", "NO_ANSWER"), row("2026-03-02 10:00:02", "02", "話し中"),
                          row("2026-03-02 10:00:09", "03", "無効番号")});
        auto* table = part<QTableWidget>(section, "result_table");
        QCOMPARE(column(table, 1, false), QStringList({"02", "01", "03"}));
        section.add_rows({row("2026-03-02 11:00:00", "01", "応答あり（稼働中）")});
        QCOMPARE(column(table, 1, false), QStringList({"02", "03", "01"}));
        QCOMPARE(section.summary().total(), 3);
        QCOMPARE(section.summary().count_of("NO_ANSWER"), 0);
        QCOMPARE(section.rows().size(), size_t(4));

        section.set_filter(QStringList{"話し中", "無効番号"});
        QCOMPARE(column(table, 1, true), QStringList({"02", "03"}));
        QCOMPARE(section.shown_verdicts(), (std::vector<std::string>{"話し中", "無効番号"}));
        auto* filter = part<QComboBox>(section, "result_filter");
        QCOMPARE(filter->currentText(), QString("話し中・無効番号 (2)"));
        QVERIFY(filter->minimumWidth() >= filter->fontMetrics().horizontalAdvance(filter->currentText()));
        section.set_filter(ResultsSection::kAllVerdicts);
        QVERIFY(section.shown_verdicts().empty());

        QVERIFY(table->isColumnHidden(5) && table->isColumnHidden(6));
        part<QCheckBox>(section, "show_speech_columns")->setChecked(true);
        QVERIFY(!table->isColumnHidden(5) && !table->isColumnHidden(6));
        QCOMPARE(table->item(0, 6)->text(), QString("げんざいつかわれておりません"));

        section.mark_recording(3);
        QVERIFY(section.has_recording_mark(2));
        QVERIFY(!section.has_recording_mark(0));
    }
};

BRENVIK_QTEST_MAIN(ResultsSectionTest)
#include "results_section_test.moc"
