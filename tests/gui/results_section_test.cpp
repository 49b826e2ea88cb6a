#include "data/result_manager.h"
#include "gui/line_state_view.h"
#include "gui/results_section.h"
#include "gui/window_parts.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChartView>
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
        result.reason = "理由, 付き";
        text += ResultManager::render_row(result);
    }
    return parse_result_rows(text);
}

QStringList column(QTableWidget* table, int index, bool visible_only)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        if (!visible_only || !table->isRowHidden(row))
            texts << table->item(row, index)->text();
    return texts;
}

QList<qreal> bar_values(ResultsSection& section)
{
    auto* series = static_cast<QAbstractBarSeries*>(part<QChartView>(section, "verdict_chart")->chart()->series().at(0));
    QList<qreal> values;
    for (int i = 0; i < series->barSets().at(0)->count(); ++i)
        values << series->barSets().at(0)->at(i);
    return values;
}

QStringList bar_names(ResultsSection& section)
{
    auto* chart = part<QChartView>(section, "verdict_chart")->chart();
    return static_cast<QBarCategoryAxis*>(chart->axes(Qt::Vertical).at(0))->categories();
}

} // namespace

class ResultsSectionTest : public QObject {
    Q_OBJECT
private slots:
    void table_chart_and_filter_follow_the_rows()
    {
        ResultsSection section;
        auto* table = part<QTableWidget>(section, "result_table");
        section.add_rows(rows_of({{"0311", "NO_ANSWER"}, {"0312", "無効番号"}}));
        QCOMPARE(column(table, 0, false), QStringList({"10:00:05", "10:00:05"}));
        QCOMPARE(column(table, 1, false), QStringList({"0311", "0312"}));
        QCOMPARE(column(table, 3, false), QStringList({"486", "486"}));
        QCOMPARE(column(table, 4, false), QStringList({"理由, 付き", "理由, 付き"}));
        QCOMPARE(bar_values(section), QList<qreal>({1, 1}));

        // The filter shows only its verdict, also for rows that come later.
        section.set_filter("NO_ANSWER");
        QCOMPARE(column(table, 2, true), QStringList({"NO_ANSWER"}));
        section.add_rows(rows_of({{"0313", "話し中"}, {"0314", "NO_ANSWER"}}));
        QCOMPARE(column(table, 2, true), QStringList({"NO_ANSWER", "NO_ANSWER"}));
        QCOMPARE(section.visible_row_count(), 2);
        auto* filter = part<QComboBox>(section, "result_filter");
        QStringList offered;
        for (int i = 0; i < filter->count(); ++i)
            offered << filter->itemText(i);
        QCOMPARE(offered, QStringList({"すべて", "NO_ANSWER", "無効番号", "話し中"}));
        QCOMPARE(bar_values(section), QList<qreal>({1, 2, 1}));   // bottom up: 話し中, NO_ANSWER, 無効番号
        QCOMPARE(bar_names(section), QStringList({"話し中", "NO_ANSWER", "無効番号"}));
        section.set_filter(ResultsSection::kAllVerdicts);
        QCOMPARE(section.visible_row_count(), 4);

        section.clear_rows();
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(filter->count(), 1);
        QCOMPARE(bar_values(section), QList<qreal>());
    }

    void double_click_names_the_row_under_the_filter()
    {
        ResultsSection section;
        section.resize(760, 300);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        section.add_rows(rows_of({{"0311", "NO_ANSWER"}, {"0312", "無効番号"}, {"0313", "無効番号"}}));
        section.set_filter("無効番号");
        QSignalSpy activated(&section, &ResultsSection::row_activated);
        auto* table = part<QTableWidget>(section, "result_table");
        const QRect cell = table->visualItemRect(table->item(2, 1));
        QVERIFY(table->viewport()->rect().contains(cell.center()));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 2);
        QCOMPARE(section.rows()[2].number, std::string("0313"));
    }

    void pace_shows_rate_elapsed_and_time_left()
    {
        ResultsSection section;
        QCOMPARE(part<QLabel>(section, "pace_label")->text(), QString("1分あたり: —"));
        section.show_pace(90s, 3, 10);
        QCOMPARE(part<QLabel>(section, "pace_label")->text(), QString("1分あたり: 2.0 件"));
        QCOMPARE(part<QLabel>(section, "elapsed_label")->text(), QString("経過時間: 0:01:30"));
        QCOMPARE(part<QLabel>(section, "left_label")->text(), QString("残り時間: 0:05:00"));
        section.show_pace(5s, 0, 10);
        QCOMPARE(part<QLabel>(section, "left_label")->text(), QString("残り時間: —"));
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
        const LineState state{LineState::Kind(kind), number.toStdString(), reason.toStdString(),
                              now - std::chrono::seconds(seconds) - 300ms};
        QCOMPARE(line_state_text(state, now), text);
    }

    void one_line_per_account_in_its_own_place()
    {
        LineStateView view;
        QSignalSpy changed(&view, &LineStateView::state_changed);
        view.show_state(1, {LineState::Kind::registering, {}, {}, {}});
        QCOMPARE(view.text_of(0), QString());   // not shown yet
        QCOMPARE(view.text_of(1), QString("回線2: 登録中"));
        view.show_state(0, {LineState::Kind::idle, {}, {}, {}});
        QCOMPARE(view.text_of(0), QString("回線1: 待機"));
        QCOMPARE(view.text_of(1), QString("回線2: 登録中"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toInt(), 1);
    }
};

QTEST_MAIN(ResultsSectionTest)
#include "results_section_test.moc"
