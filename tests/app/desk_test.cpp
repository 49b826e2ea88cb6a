// The operator's desk on an office display of 1366×768 (the test runs on
// such a screen, with window frames): after Start, 停止, the line states,
// the log and the results are all in sight, each window whole on the screen.

#include "support/qt_test_main.h"
#include "app/controller.h"
#include "data/account_record.h"
#include "gui/account_section.h"
#include "gui/log_pane.h"
#include "gui/log_section.h"
#include "gui/main_window.h"
#include "gui/progress_section.h"
#include "gui/line_state_view.h"
#include "gui/results_section.h"
#include "gui/results_window.h"
#include "gui/window_parts.h"
#include "engine/campaign/calling_hours.h"
#include "platform/local_time.h"
#include "support/temp_work_dir.h"
#include "support/test_speech_model.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

struct MorningClock : LocalClock {
    std::chrono::system_clock::time_point now() const override
    {
        std::tm tm = local_tm(std::chrono::system_clock::now());
        tm.tm_hour = 10;
        tm.tm_min = tm.tm_sec = 0;
        tm.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&tm));
    }
};

// Where a widget is on the screen.
QRect on_screen(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

class DeskTest : public QObject {
    Q_OBJECT

private slots:
    void everything_the_operator_needs_is_in_sight_after_start()
    {
        TempWorkDir dir;
        Controller::Engine engine;
        auto model = std::make_shared<TestSpeechModel>("");
        engine.model_loader = [model](const std::filesystem::path&) -> std::shared_ptr<speech::Model> { return model; };
        engine.clock = std::make_shared<MorningClock>();
        QStringList boxes;
        Controller controller(Controller::Prompts{[](const QString&, const QString&) {},
                                                  [](const QString&, const QString&) { return true; },
                                                  {}, {}, {}},
                              std::move(engine));
        QVERIFY(controller.start_up());
        MainWindow& w = controller.window();
        w.set_show_message([&](MessageKind, const QString& title, const QString&) { boxes << title; });
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->geometry().size(), QSize(1366, 768));
        // Where the main loop puts it: in the middle of the screen.
        w.move(268, 159);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        TempWorkDir::write_file("list.csv", "0311110001\n");
        w.choose_csv_file = [] { return QString("list.csv"); };
        QTest::mouseClick(part<QPushButton>(w, "csv_button"), Qt::LeftButton);
        part<QLineEdit>(w, "timeout_entry")->setText("1");
        part<QLineEdit>(w, "endtime_entry")->setText("20:00");
        // No port: the run ends at its registration, the results window stays.
        w.accounts().set_accounts({AccountRecord{"pbx-without-port", "201", "1001", "secret", "登録中"}});
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(", ")));
        ResultsWindow& results = w.results_window();
        QVERIFY(QTest::qWaitForWindowExposed(&results));
        QApplication::processEvents();

        const QRect free = screen->availableGeometry();
        for (const QWidget* window : {static_cast<const QWidget*>(&w), static_cast<const QWidget*>(&results)})
            QVERIFY2(free.contains(window->frameGeometry()),
                     qPrintable(QString("%1: %2,%3 %4×%5").arg(window->objectName()).arg(window->frameGeometry().x())
                                    .arg(window->frameGeometry().y()).arg(window->frameGeometry().width())
                                    .arg(window->frameGeometry().height())));
        // Side by side: a box over either window hides nothing of the other.
        QVERIFY(!w.frameGeometry().intersects(results.frameGeometry()));
        QVERIFY(results.width() >= 480);
        // The controls a run needs, inside the main window's visible part.
        const QRect canvas = on_screen(part<QScrollArea>(w, "main_canvas")->viewport());
        for (const char* name : {"stop_button", "progress_label"})
            QVERIFY2(canvas.intersects(on_screen(part<QWidget>(w, name))), name);
        QVERIFY(canvas.intersects(on_screen(&w.progress().line_states())));
        QVERIFY(canvas.intersects(on_screen(&w.log().pane())));
        const QScrollArea* main_canvas = part<QScrollArea>(w, "main_canvas");
        QVERIFY2(!main_canvas->horizontalScrollBar()->isVisible(),
                 qPrintable(QString("content %1 px wide (at least %2) in a viewport of %3 px")
                                .arg(main_canvas->widget()->width()).arg(main_canvas->widget()->minimumSizeHint().width())
                                .arg(main_canvas->viewport()->width())));
        // The results: the table, its filter and the after-run buttons, all of it.
        for (const char* name : {"result_table", "result_filter", "export_with_list_button", "recheck_button"}) {
            const QWidget* part_of_results = part<QWidget>(results, name);
            QVERIFY2(part_of_results->isVisible(), name);
            QVERIFY2(on_screen(&results).contains(on_screen(part_of_results)), name);
        }
        for (const char* name : {"export_with_list_button", "recheck_button"}) {
            const auto* button = part<QPushButton>(results, name);
            QVERIFY2(button->width() >= button->fontMetrics().horizontalAdvance(button->text()), name);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!controller.run_active(), 20000);

        // Opened again by the toggle over the main window: set beside it again.
        results.hide();
        results.move(w.pos());
        w.toggle_results();
        QVERIFY(QTest::qWaitForWindowExposed(&results));
        QTRY_VERIFY(!w.frameGeometry().intersects(results.frameGeometry()));
        QVERIFY(free.contains(results.frameGeometry()));
    }
};

BRENVIK_QTEST_MAIN(DeskTest)
#include "desk_test.moc"
