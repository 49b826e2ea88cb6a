#include "support/qt_test_main.h"
#include "gui/main_window.h"
#include "gui/account_dialog.h"
#include "gui/window_parts.h"
#include "gui/log_pane.h"
#include "gui/log_section.h"
#include "gui/qt_translations.h"
#include "gui/results_window.h"
#include "gui/message_box.h"
#include "data/settings.h"
#include "support/temp_work_dir.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QUrl>
#include <QLabel>
#include <QMessageBox>
#include <QTranslator>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

// Handling one event can post further ones, as a layout change does, so a single pass may not be
// enough. This does not wait for time to pass: a timer that is not yet due stays pending.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// The members are declared in the order they are built, so even without cleanup() they would be
// destroyed window first and directory last.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkDir> dir;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<MainWindow> window;

private slots:
    void init()
    {
        // The directory has to come first: the settings are loaded, and later saved, relative to
        // the working directory it sets up.
        dir = std::make_unique<TempWorkDir>();
        settings = std::make_unique<SettingsManager>();
        window = std::make_unique<MainWindow>(*settings);
        window->show();
        settle();
    }

    void cleanup()
    {
        // The window uses the settings, and the settings use the directory, so they go in this
        // order.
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

        // Measured with both sections closed. The last check expects exactly this height again, so
        // a hidden section may leave no gap behind.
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

    // The results open in a window of their own, from the toggle, which
    // follows the window also when it is closed by its title bar.
    void results_open_in_a_window_of_their_own()
    {
        auto* toggle = part<QPushButton>(*window, "toggle_results_btn");
        ResultsWindow& results = window->results_window();
        auto* section = part<QGroupBox>(*window, "results");
        QCOMPARE(toggle->text(), QString("[+] チェック結果を開く"));
        QVERIFY(!results.isVisible());
        // window() gives the top-level window a widget sits in, so this shows that the section
        // lives in the results window and not in the main one.
        QVERIFY(section->window() == &results);
        QTest::mouseClick(toggle, Qt::LeftButton);
        settle();
        QVERIFY(results.isVisible() && results.isWindow());
        QCOMPARE(results.windowTitle(), QString("チェック結果"));
        QCOMPARE(toggle->text(), QString("[-] チェック結果を隠す"));
        // show_results() is no toggle: a second call must not close the window.
        window->show_results();   // already open: stays open
        QVERIFY(results.isVisible());
        // Closes the window without the toggle button, whose text has to follow all the same.
        results.close();
        settle();
        QVERIFY(!results.isVisible());
        QCOMPARE(toggle->text(), QString("[+] チェック結果を開く"));
        window->show_results();
        QCOMPARE(toggle->text(), QString("[-] チェック結果を隠す"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!results.isVisible());
    }

    // At its default size on a 1366×768 screen, title bar and task bar
    // included, with 20 rows and more in view; then where the operator puts
    // it, kept in the settings after the keys there were.
    void results_window_size_and_place()
    {
        ResultsWindow& results = window->results_window();
        QVERIFY(ResultsWindow::kDefaultWidth <= 1366);
        // The 30 and 48 pixels leave room for the title bar and the task bar.
        QVERIFY(ResultsWindow::kDefaultHeight + 30 + 48 <= 768);
        QCOMPARE(results.size(), QSize(ResultsWindow::kDefaultWidth, ResultsWindow::kDefaultHeight));
        window->show_results();
        settle();
        auto* table = part<QTableWidget>(results, "result_table");
        // The viewport leaves out the table's header, and the integer division drops a row that is
        // partly visible: 499 pixels with rows of 25 would count as 19 and fail.
        QVERIFY2(table->viewport()->height() / table->verticalHeader()->defaultSectionSize() >= 20,
                 qPrintable(QString("%1 pixels for rows of %2")
                                .arg(table->viewport()->height())
                                .arg(table->verticalHeader()->defaultSectionSize())));

        // Saves and loads once before the window is moved, so that the comparison below sees
        // nothing but the change made by the new geometry.
        settings->save();
        const SettingsManager::Json before = settings->load();
        results.resize(900, 500);
        results.move(40, 30);
        settle();
        // Once the window is hidden its place has to be in the settings object; save() then writes
        // it out with the rest.
        results.hide();
        settings->save();
        const SettingsManager::Json saved = settings->load();
        // One key more than before, and at the end: the existing keys keep their order. Comparing
        // the dumped text also fixes the order of the four values inside the entry.
        QCOMPARE(saved.size(), before.size() + 1);
        QCOMPARE(saved.back().dump(), SettingsManager::Json({{"x", 40}, {"y", 30}, {"width", 900}, {"height", 500}}).dump());
        QCOMPARE(std::prev(saved.end()).key(), std::string(ResultsWindow::kSettingsKey));

        // A second window on the same settings takes over size and place while it is being built,
        // before it is shown.
        MainWindow again(*settings);
        QCOMPARE(again.results_window().size(), QSize(900, 500));
        QCOMPARE(again.results_window().pos(), QPoint(40, 30));
        // A place no screen shows any more: the default again.
        settings->set(ResultsWindow::kSettingsKey, {{"x", 5000}, {"y", 3000}, {"width", 900}, {"height", 500}});
        // The point 5000,3000 lies outside the 1280×800 test screen, as after a monitor was
        // unplugged, so the saved size is dropped along with the place.
        again.results_window().restore_geometry();
        QCOMPARE(again.results_window().size(), QSize(ResultsWindow::kDefaultWidth, ResultsWindow::kDefaultHeight));
        // One edited by hand into something else: the same.
        again.results_window().resize(700, 450);
        // Strings where numbers belong must not throw. The size goes back to the default as a
        // whole, although the height of 500 is a valid number by itself.
        settings->set(ResultsWindow::kSettingsKey, {{"x", 40}, {"y", "30"}, {"width", "wide"}, {"height", 500}});
        again.results_window().restore_geometry();
        QCOMPARE(again.results_window().size(), QSize(ResultsWindow::kDefaultWidth, ResultsWindow::kDefaultHeight));
    }

    // The folder and result.csv go to the system's programs; where none
    // takes them, a box says so.
    void open_buttons_hand_the_results_to_the_system()
    {
        ResultsWindow& results = window->results_window();
        QList<QUrl> opened;
        bool opens = true;
        // Stands in for the system's opener. It captures opens by reference, so the test can later
        // switch it from accepting to refusing.
        results.open_url = [&](const QUrl& url) {
            opened << url;
            return opens;
        };
        QStringList boxes;
        // Collects title and text in one string instead of showing a box, which would wait for an
        // answer.
        window->set_show_message([&](MessageKind, const QString& title, const QString& text) { boxes << title + "|" + text; });
        window->show_results();
        // Enter presses a button here as in the main window.
        part<QPushButton>(results, "open_folder_button")->setFocus();
        QTest::keyClick(part<QPushButton>(results, "open_folder_button"), Qt::Key_Return);
        // The results folder is the current directory, which here is the temporary one.
        QCOMPARE(opened, QList<QUrl>({QUrl::fromLocalFile(QDir::currentPath())}));
        QTest::mouseClick(part<QPushButton>(results, "open_result_button"), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);   // no file yet: a box instead
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].startsWith("result.csv を開く|result.csv はまだありません。"));

        // The content does not matter. The file just has to exist, so that the button gets past
        // its check for a missing file and reaches open_url, which refuses from here on.
        TempWorkDir::write_file("result.csv", "x\r\n");
        opens = false;
        QTest::mouseClick(part<QPushButton>(results, "open_result_button"), Qt::LeftButton);
        QCOMPARE(opened.last(), QUrl::fromLocalFile(QDir::current().absoluteFilePath("result.csv")));
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[1].contains("result.csv を開けませんでした。"));
        // The box shows the path with the separators of the platform, so the expected path is
        // converted the same way.
        QVERIFY(boxes[1].contains(QDir::toNativeSeparators(QDir::current().absoluteFilePath("result.csv"))));
        QTest::mouseClick(part<QPushButton>(results, "open_folder_button"), Qt::LeftButton);
        QCOMPARE(boxes.size(), 3);
        QVERIFY(boxes[2].startsWith("結果フォルダを開く|フォルダを開けませんでした。"));
    }

    // Every section open, placed where run() puts it: the window stays on
    // the 1280×800 screen and the log's end can be scrolled into view.
    void every_section_open_fits_the_screen()
    {
        const QRect screen = window->screen()->availableGeometry();
        // The positions below rest on this screen size, so a differently set up platform fails
        // here first, with a clear reason.
        QCOMPARE(screen.size(), QSize(1280, 800));
        // Places the top at (800 - 460) / 2 = 170, which leaves 630 pixels below it. A window that
        // grows with its sections has to stop there or move up.
        window->move((screen.width() - MainWindow::kWidth) / 2, (screen.height() - 460) / 2);
        window->toggle_sip();
        window->toggle_option();
        window->show_results();
        // Gives the log far more lines than the screen has room for.
        for (int i = 0; i < 200; ++i)
            window->log().pane().append_line("line " + std::to_string(i));
        settle();
        // frameGeometry() includes the title bar and borders, which size() leaves out.
        QVERIFY2(screen.contains(window->frameGeometry()),
                 qPrintable(QString("window %1,%2 %3x%4").arg(window->frameGeometry().x()).arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width()).arg(window->frameGeometry().height())));
        QVERIFY(screen.contains(window->results_window().frameGeometry()));
        auto* canvas = part<QScrollArea>(*window, "main_canvas");
        canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->maximum());
        settle();
        auto* log = part<QGroupBox>(*window, "log_frame");
        // Takes the last pixel row of the log, hence height() - 1, in the viewport's coordinates.
        // It has to lie inside the viewport and, mapped on, inside the screen; the first alone
        // would not notice a window that hangs over the edge.
        const QPoint log_bottom = log->mapTo(canvas->viewport(), QPoint(0, log->height() - 1));
        QVERIFY(canvas->viewport()->rect().contains(log_bottom));
        QVERIFY(screen.contains(canvas->viewport()->mapToGlobal(log_bottom)));
    }

    // The log takes no typing and Tab leaves it; Enter presses the focused
    // button; focus shows as a frame of its own colour on light and dark
    // buttons alike.
    void keyboard_reaches_and_presses_the_controls()
    {
        // Focus checks need a window that is really shown, so this waits for the window system to
        // expose it.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        LogPane& log = window->log().pane();
        log.append_line("line");
        settle();
        log.setFocus();
        QTest::keyClicks(&log, "typed");
        // A text editor would normally take Tab as input; here it has to move the focus on and
        // leave the text alone.
        QTest::keyClick(&log, Qt::Key_Tab);
        QCOMPARE(log.toPlainText(), QString("line\n"));
        QVERIFY(!log.hasFocus());

        int closes = 0;
        // Without a callback the close button destroys the window, which the rest of this test
        // still needs.
        window->on_close_callback = [&] { ++closes; };
        auto* close_button = part<QPushButton>(*window, "close_button");
        close_button->setFocus();
        // A Qt push button in a plain window reacts to Space by itself but not to Return, so the
        // window has to add this. Return and the keypad's Enter are different key codes, which is
        // why both are sent.
        QTest::keyClick(close_button, Qt::Key_Return);
        QTest::keyClick(close_button, Qt::Key_Enter);
        QCOMPARE(closes, 2);
        auto* toggle = part<QPushButton>(*window, "toggle_sip_btn");
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Return);
        QVERIFY(part<QGroupBox>(*window, "sip")->isVisible());
        // Calling mode disables the start button. It is ended again right after, because a
        // disabled button could not take the focus in the loop below.
        window->set_calling(true);
        auto* start = part<QPushButton>(*window, "start_button");
        QTest::keyClick(start, Qt::Key_Return);   // disabled: nothing happens
        window->set_calling(false);

        const QColor focus_frame(0xFF, 0x9F, 0x1C);
        for (const char* name : {"start_button", "toggle_opt_btn", "close_button"}) {
            auto* button = part<QPushButton>(*window, name);
            button->setFocus();
            settle();
            // Half the width and row 1 is a spot on the top frame, away from the corners and the
            // label.
            QCOMPARE(button->grab().toImage().pixelColor(button->width() / 2, 1), focus_frame);
            // Moves the focus away and looks at the same pixel again, so a button that had this
            // colour anyway would not pass.
            part<QLineEdit>(*window, "timeout_entry")->setFocus();
            settle();
            QVERIFY(button->grab().toImage().pixelColor(button->width() / 2, 1) != focus_frame);
        }
    }

    void height_follows_content_within_bounds()
    {
        // Taller than the window may become, so the upper bound decides the height.
        window->log().pane().setFixedHeight(2000);
        settle();
        // 800 at most, title bar included on a screen of 800.
        const int frame = window->frameGeometry().height() - window->height();
        // height() does not count the title bar, so it is taken off the screen's height: with a
        // bar of 30 pixels on a screen of 800 the limit is 770, on a much taller screen 800.
        QCOMPARE(window->height(), std::min(800, window->screen()->availableGeometry().height() - frame));
        QCOMPARE(window->width(), MainWindow::kWidth);

        // Hides the containers around the groups, not just the groups, so that hardly any content
        // is left and the lower bound of 420 decides.
        part<QGroupBox>(*window, "log_frame")->parentWidget()->hide();
        part<QGroupBox>(*window, "progress_frame")->parentWidget()->hide();
        part<QGroupBox>(*window, "buttons")->parentWidget()->hide();
        settle();
        QCOMPARE(window->height(), 420);

        // Dragging wider does not last; dragging only the height does.
        window->resize(1000, 420);
        settle();
        QCOMPARE(window->width(), MainWindow::kWidth);
        // The content would be satisfied with 420, so 600 holds only if a height chosen by the
        // operator is kept.
        window->resize(MainWindow::kWidth, 600);
        settle();
        QCOMPARE(window->height(), 600);
    }

    // Covers two ways into the field: characters are filtered as they are typed, and text that got
    // in otherwise is tidied when a key is released.
    void end_time_field_keeps_digits_and_colon()
    {
        QLineEdit* field = part<QLineEdit>(*window, "endtime_entry");
        field->setFocus();
        // Full-width ones too, as an input method types them.
        for (QChar c : QString("1８a：3 0"))
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        // The letter and the blank are dropped; the full-width digit and colon stay as typed and
        // are not turned into ASCII.
        QCOMPARE(field->text(), QString("1８：30"));

        // setText() sends no key events, so the letter gets past the typing filter and stays until
        // the next key release.
        field->setText("08a:30");
        field->setCursorPosition(3); // just after the 'a'
        QTest::keyRelease(field, Qt::Key_Shift);
        QCOMPARE(field->text(), QString("08:30"));
        // The cursor keeps its index 3 instead of jumping to the end at 5. As the letter in front
        // of it is gone, it now stands after the colon.
        QCOMPARE(field->cursorPosition(), 3);

        field->setText("12:00");
        field->setCursorPosition(2);
        QTest::keyRelease(field, Qt::Key_Shift);
        QCOMPARE(field->cursorPosition(), 2); // unchanged text, cursor untouched
    }

    // What a screen reader says for each field the operator types in, in
    // the window and in the account dialog.
    void every_input_field_has_an_accessible_name()
    {
        // The dialog is a child of the window, so a search from the window finds the dialog's
        // fields too; the window() test in the loop keeps the two apart.
        AccountDialog dialog(window.get(), nullptr);
        for (QWidget* top : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(&dialog)}) {
            int fields = 0;
            for (QWidget* widget : top->findChildren<QWidget*>()) {
                // Spin boxes and editable combo boxes hold a line edit of their own. The name
                // belongs to the outer widget, so the inner one is skipped.
                const bool part_of_another = qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) ||
                                             qobject_cast<QComboBox*>(widget->parentWidget());
                const bool input = qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                                   qobject_cast<QComboBox*>(widget);
                if (!input || part_of_another || widget->window() != top)
                    continue;
                ++fields;
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
                QVERIFY(accessible);
                QVERIFY2(!accessible->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(widget->objectName()));
            }
            // Without a lower limit the test would pass on finding no fields at all. The dialog
            // has four.
            QVERIFY(fields >= 4);
        }
    }

    void wheel_scrolls_only_inside_the_content()
    {
        window->toggle_sip();
        window->toggle_option();
        settle();
        // With both sections open and this little height the content is taller than the viewport,
        // so there is something to scroll.
        window->resize(MainWindow::kWidth, 300);
        settle();
        QScrollBar* bar = part<QScrollArea>(*window, "main_canvas")->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // One wheel notch, a delta of 120, moves the content by a tenth of the viewport's height.
        // With a viewport of 400 pixels a unit is 40, and -240 scrolls down by 80.
        int unit = part<QScrollArea>(*window, "main_canvas")->viewport()->height() / 10;

        // A positive delta scrolls up. At either end of the content a further turn leaves the bar
        // where it is.
        window->safe_mouse_wheel(120); // at the top already
        QCOMPARE(bar->value(), 0);
        // Deltas count in whole notches: 119 of 120 gives none.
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
        // Sent to a label, which has no use for the wheel itself, so the event has to find its way
        // to the window's scrolling.
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(part<QLabel>(*window, "progress_label"), &event);
        QCOMPARE(bar->value(), unit);
    }

    void close_button_and_close_request()
    {
        // The button and the window's own close request have separate handlers; one count for each
        // shows that neither also sets off the other.
        int button_calls = 0, protocol_calls = 0;
        window->on_close_callback = [&] { ++button_calls; };
        window->close_protocol = [&] { ++protocol_calls; };
        QTest::mouseClick(part<QPushButton>(*window, "close_button"), Qt::LeftButton);
        window->close();
        QCOMPARE(button_calls, 1);
        QCOMPARE(protocol_calls, 1);
        QVERIFY(window->isVisible()); // the handlers decide

        window->on_close_callback = nullptr;
        // With no callback set the button destroys the window itself. The C++ object has to
        // survive that, since cleanup() still deletes it.
        QTest::mouseClick(part<QPushButton>(*window, "close_button"), Qt::LeftButton);
        QVERIFY(window->is_destroyed());
        QVERIFY(!window->isVisible());
    }

    void run_centres_and_returns_when_destroyed()
    {
        QSize seen_size;
        QPoint seen_pos;
        // run() does not return until the window is destroyed, so the timer fires inside its event
        // loop. Size and position are noted before destroy_window() ends the run.
        QTimer::singleShot(0, window.get(), [&] {
            seen_size = window->size();
            seen_pos = window->pos(); // the frame's corner
            window->destroy_window();
        });
        window->run();
        QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(seen_size, QSize(MainWindow::kWidth, 460));
        // The screen's centre less half the window: 230 is half the height of 460. On a 1280×800
        // screen this gives 640 - 415 = 225 and 400 - 230 = 170.
        QCOMPARE(seen_pos, QPoint(int(screen.width() / 2.0 - 415), int(screen.height() / 2.0 - 230)));
        QCOMPARE(window->minimumSize(), QSize(MainWindow::kWidth, 460));
        QVERIFY(window->is_destroyed());
    }

    // Qt's own buttons and dialogs speak Japanese once its texts are loaded.
    void qt_texts_are_japanese()
    {
        const auto translator = install_japanese_qt_texts();
        QVERIFY(translator);
        QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
        // Drops the shortcut mark and compares two characters, so an added shortcut letter, as in
        // "はい(Y)", does not matter.
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&').left(2), QString("はい"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:").isEmpty(), false);
        // translate() hands back the source text when it has no translation, so a text that is not
        // empty proves little by itself.
        QVERIFY(QCoreApplication::translate("QFileDialog", "Look in:") != QString("Look in:"));
        // Takes the texts out again, so that later tests run without them.
        QCoreApplication::removeTranslator(translator.get());
    }

    void log_pane_takes_lines_from_other_threads_in_order()
    {
        window->log().pane().append_line("first");
        std::thread worker([this] {
            for (int i = 0; i < 200; ++i)
                window->log().pane().append_line("worker " + std::to_string(i));
        });
        // While it waits here the main thread handles no events, so append_line() must queue its
        // line and return; if it waited for the main thread, both would hang. The lines reach the
        // pane in settle().
        worker.join();
        settle();
        QStringList lines = window->log().pane().toPlainText().split('\n');
        // One line plus 200 from the worker make 201, and splitting after the last line feed adds
        // an empty piece: 202.
        QCOMPARE(lines.size(), 202); // every line ends in a line feed
        QCOMPARE(lines[0], QString("first"));
        for (int i = 0; i < 200; ++i)
            QCOMPARE(lines[i + 1], QString("worker %1").arg(i));
        // The pane has scrolled along to the newest line.
        QCOMPARE(window->log().pane().verticalScrollBar()->value(), window->log().pane().verticalScrollBar()->maximum());
    }
};

BRENVIK_QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
