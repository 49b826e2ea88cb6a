#include "gui/main_window.h"
#include "gui/window_parts.h"
#include "gui/log_pane.h"
#include "gui/log_section.h"
#include "data/settings.h"
#include "support/temp_work_dir.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkDir> dir;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<MainWindow> window;

private slots:
    void init()
    {
        dir = std::make_unique<TempWorkDir>();
        settings = std::make_unique<SettingsManager>();
        window = std::make_unique<MainWindow>(*settings);
        window->show();
        settle();
    }

    void cleanup()
    {
        window.reset();
        settings.reset();
        dir.reset();
    }

    void starts_with_sections_hidden_and_toggles_flip_them()
    {
        QCOMPARE(window->windowTitle(), QString("Pellmora"));
        QVERIFY(!part<QGroupBox>(*window, "sip")->isVisible());
        QVERIFY(!part<QGroupBox>(*window, "option")->isVisible());
        QVERIFY(part<QGroupBox>(*window, "buttons")->isVisible() && part<QGroupBox>(*window, "progress_frame")->isVisible() && part<QGroupBox>(*window, "log_frame")->isVisible());
        QCOMPARE(part<QPushButton>(*window, "toggle_sip_btn")->text(), QString("[+] SIPアカウント一覧を開く"));
        QCOMPARE(part<QPushButton>(*window, "toggle_opt_btn")->text(), QString("[+] チェック条件（キーワード等）を開く"));
        QCOMPARE(part<QGroupBox>(*window, "sip")->title(), QString(" SIPアカウント一覧 "));

        int closed_height = window->height();
        QTest::mouseClick(part<QPushButton>(*window, "toggle_opt_btn"), Qt::LeftButton);
        settle();
        QVERIFY(part<QGroupBox>(*window, "option")->isVisible());
        QCOMPARE(part<QPushButton>(*window, "toggle_opt_btn")->text(), QString("[-] チェック条件（キーワード等）を隠す"));
        QVERIFY(window->height() > closed_height);
        QCOMPARE(window->width(), MainWindow::kWidth);

        QTest::mouseClick(part<QPushButton>(*window, "toggle_sip_btn"), Qt::LeftButton);
        settle();
        QVERIFY(part<QGroupBox>(*window, "sip")->isVisible());
        QCOMPARE(part<QPushButton>(*window, "toggle_sip_btn")->text(), QString("[-] SIPアカウント一覧を隠す"));

        QTest::mouseClick(part<QPushButton>(*window, "toggle_opt_btn"), Qt::LeftButton);
        QTest::mouseClick(part<QPushButton>(*window, "toggle_sip_btn"), Qt::LeftButton);
        settle();
        QVERIFY(!part<QGroupBox>(*window, "sip")->isVisible() && !part<QGroupBox>(*window, "option")->isVisible());
        QCOMPARE(part<QPushButton>(*window, "toggle_sip_btn")->text(), QString("[+] SIPアカウント一覧を開く"));
        QCOMPARE(window->height(), closed_height);
    }

    void height_follows_content_within_bounds()
    {
        window->log().pane().setFixedHeight(2000);
        settle();
        QCOMPARE(window->height(), 800);
        QCOMPARE(window->width(), MainWindow::kWidth);

        part<QGroupBox>(*window, "log_frame")->parentWidget()->hide();
        part<QGroupBox>(*window, "progress_frame")->parentWidget()->hide();
        part<QGroupBox>(*window, "buttons")->parentWidget()->hide();
        settle();
        QCOMPARE(window->height(), 420);

        // Dragging wider does not last; dragging only the height does.
        window->resize(1000, 420);
        settle();
        QCOMPARE(window->width(), MainWindow::kWidth);
        window->resize(MainWindow::kWidth, 600);
        settle();
        QCOMPARE(window->height(), 600);
    }

    void end_time_field_keeps_digits_and_colon()
    {
        QLineEdit* field = part<QLineEdit>(*window, "endtime_entry");
        field->setFocus();
        for (QChar c : QString("0８8:3a 0："))
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(field->text(), QString("08:30"));

        field->setText("08a:30");
        field->setCursorPosition(3); // just after the 'a'
        QTest::keyRelease(field, Qt::Key_Shift);
        QCOMPARE(field->text(), QString("08:30"));
        QCOMPARE(field->cursorPosition(), 3);

        field->setText("12:00");
        field->setCursorPosition(2);
        QTest::keyRelease(field, Qt::Key_Shift);
        QCOMPARE(field->cursorPosition(), 2); // unchanged text, cursor untouched
    }

    void wheel_scrolls_only_inside_the_content()
    {
        window->toggle_sip();
        window->toggle_option();
        settle();
        window->resize(MainWindow::kWidth, 300);
        settle();
        QScrollBar* bar = part<QScrollArea>(*window, "main_canvas")->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        int unit = part<QScrollArea>(*window, "main_canvas")->viewport()->height() / 10;

        window->safe_mouse_wheel(120); // at the top already
        QCOMPARE(bar->value(), 0);
        window->safe_mouse_wheel(-119); // less than one notch
        QCOMPARE(bar->value(), 0);
        window->safe_mouse_wheel(-240);
        QCOMPARE(bar->value(), 2 * unit);
        window->safe_mouse_wheel(120);
        QCOMPARE(bar->value(), unit);

        bar->setValue(bar->maximum());
        window->safe_mouse_wheel(-120); // at the bottom already
        QCOMPARE(bar->value(), bar->maximum());

        // A real wheel event over a label reaches the same rule.
        bar->setValue(0);
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(part<QLabel>(*window, "progress_label"), &event);
        QCOMPARE(bar->value(), unit);
    }

    void close_button_and_close_request()
    {
        int button_calls = 0, protocol_calls = 0;
        window->on_close_callback = [&] { ++button_calls; };
        window->close_protocol = [&] { ++protocol_calls; };
        QTest::mouseClick(part<QPushButton>(*window, "close_button"), Qt::LeftButton);
        window->close();
        QCOMPARE(button_calls, 1);
        QCOMPARE(protocol_calls, 1);
        QVERIFY(window->isVisible()); // the handlers decide

        window->on_close_callback = nullptr;
        QTest::mouseClick(part<QPushButton>(*window, "close_button"), Qt::LeftButton);
        QVERIFY(window->is_destroyed());
        QVERIFY(!window->isVisible());
    }

    void run_centres_and_returns_when_destroyed()
    {
        QSize seen_size;
        QPoint seen_pos;
        QTimer::singleShot(0, window.get(), [&] {
            seen_size = window->size();
            seen_pos = window->pos(); // the frame's corner
            window->destroy_window();
        });
        window->run();
        QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(seen_size, QSize(MainWindow::kWidth, 460));
        QCOMPARE(seen_pos, QPoint(int(screen.width() / 2.0 - 415), int(screen.height() / 2.0 - 230)));
        QCOMPARE(window->minimumSize(), QSize(MainWindow::kWidth, 460));
        QVERIFY(window->is_destroyed());
    }

    void log_pane_takes_lines_from_other_threads_in_order()
    {
        window->log().pane().append_line("first");
        std::thread worker([this] {
            for (int i = 0; i < 200; ++i)
                window->log().pane().append_line("worker " + std::to_string(i));
        });
        worker.join();
        settle();
        QStringList lines = window->log().pane().toPlainText().split('\n');
        QCOMPARE(lines.size(), 202); // every line ends in a line feed
        QCOMPARE(lines[0], QString("first"));
        for (int i = 0; i < 200; ++i)
            QCOMPARE(lines[i + 1], QString("worker %1").arg(i));
        QCOMPARE(window->log().pane().verticalScrollBar()->value(), window->log().pane().verticalScrollBar()->maximum());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
