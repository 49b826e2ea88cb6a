#include "support/qt_test_main.h"
#include "app/controller.h"
#include "gui/account_section.h"
#include "gui/log_section.h"
#include "data/result_manager.h"
#include "gui/main_window.h"
#include "gui/results_section.h"
#include "gui/window_parts.h"
#include "gui/log_pane.h"
#include "data/logger.h"
#include "data/settings.h"
#include "platform/instance_lock.h"
#include "support/temp_work_dir.h"
#include "support/modal_driver.h"
#include "engine/check/default_keywords.h"
#include "gui/keyword_dialog.h"
#include "speech/announcement_class.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using Json = SettingsManager::Json;

namespace {

struct PromptLog {
    QStringList errors;
    QStringList questions;
    bool answer = false;

    Controller::Prompts prompts()
    {
        return {[this](const QString& title, const QString& text) { errors << title + "|" + text; },
                [this](const QString& title, const QString& text) {
                    questions << title + "|" + text;
                    return answer;
                },
                {}, {}, {}};
    }
};

// Cuts the time stamp by length alone, 11 characters, so the clock never affects a comparison.
// "[10:20:30] abc\r" becomes "abc\r" after mid(11), then "abc" once the trailing CR is chopped.
QStringList log_messages(const QString& pane_text)
{
    QStringList messages;
    // The log file ends its lines as the system does (CR LF on Windows).
    for (const QString& line : pane_text.split('\n', Qt::SkipEmptyParts))
        messages << line.mid(QString("[00:00:00] ").size()).chopped(line.endsWith('\r') ? 1 : 0);
    return messages;
}

// Reads back from disk, so the checks see what was really written and not what the controller
// holds in memory.
Json saved_settings()
{
    return Json::parse(TempWorkDir::read_file(SettingsManager::file_path()));
}

} // namespace

class ControllerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkDir> dir;
    PromptLog prompts;

private slots:
    void init()
    {
        dir = std::make_unique<TempWorkDir>();
        // Assigned in place so that the counts of errors and questions start from zero in each
        // test.
        prompts = PromptLog();
    }
    // Qt Test calls this after the test function has returned, so the local Controller is gone
    // before its directory is.
    void cleanup() { dir.reset(); }

    void first_start_fills_fall_backs_and_logs_two_lines()
    {
        Controller controller(prompts.prompts());
        QVERIFY(controller.start_up());
        MainWindow& w = controller.window();
        QCOMPARE(part<QLineEdit>(w, "timeout_entry")->text(), QString("15"));
        QCOMPARE(part<QLineEdit>(w, "endtime_entry")->text(), QString(""));
        QCOMPARE(part<QLineEdit>(w, "not_service_entry")->text(), QString("現在使われておりません"));
        QCOMPARE(part<QLineEdit>(w, "number_error_entry")->text(), QString(default_keywords::number_error));
        QCOMPARE(part<QLineEdit>(w, "voicemail_entry")->text(), QString(default_keywords::voicemail));
        QVERIFY(part<QLineEdit>(w, "number_error_entry")->text().contains("番号をお確かめ"));
        QVERIFY(part<QLineEdit>(w, "voicemail_entry")->text().contains("電話に出ることができません"));
        QVERIFY(w.accounts().accounts().empty());
        QCOMPARE(log_messages(w.log().pane().toPlainText()), QStringList({"Brenvik 起動", "設定を読み込みました。"}));
        QString file = QString::fromStdString(TempWorkDir::read_file(controller.logger().file()));
        QCOMPARE(log_messages(file), QStringList({"Brenvik 起動", "設定を読み込みました。"}));
        QVERIFY(!fs::exists(SettingsManager::file_path())); // start-up writes nothing
    }

    void stored_values_come_back_and_close_writes_fields()
    {
        TempWorkDir::write_file(SettingsManager::file_path(), R"({
            "timeout": 25, "end_time": "", "not_service": "", "number_error": "確認",
            "record_seconds": 9, "extra": "kept",
            "accounts": [{"server": "127.0.0.1:5060", "extension": "7", "user": "u7", "password": "p", "status": "未登録"}]})");
        // The rows of an earlier run are in the results table from the start.
        TempWorkDir::write_file("result.csv", "\xEF\xBB\xBF" + ResultManager::title_row() +
                                                  "2026-03-02 10:00:00,2026-03-02 10:00:20,0311,NO_ANSWER,7,,,,,,0.0,\r\n"
                                                  "2026-03-02 10:00:20,2026-03-02 10:00:40,0312,話し中,7,486,,,,,0.0,\r\n");
        Controller controller(prompts.prompts());
        QVERIFY(controller.start_up());
        MainWindow& w = controller.window();
        QCOMPARE(w.results().rows().size(), size_t(2));
        QCOMPARE(w.results().summary().count_of("話し中"), 1);
        QCOMPARE(part<QLineEdit>(w, "timeout_entry")->text(), QString("25"));
        QCOMPARE(part<QLineEdit>(w, "not_service_entry")->text(), QString("")); // saved empty: its class stays off
        QCOMPARE(part<QLineEdit>(w, "number_error_entry")->text(), QString("確認"));
        QCOMPARE(w.accounts().accounts().size(), size_t(1));
        QCOMPARE(QString::fromStdString(w.accounts().accounts()[0].status), QString("登録中"));

        part<QLineEdit>(w, "timeout_entry")->setText("  20 ");
        part<QLineEdit>(w, "endtime_entry")->setText(" 18:30 ");
        part<QLineEdit>(w, "voicemail_entry")->setText(" 留守 ");
        QTest::mouseClick(part<QPushButton>(w, "close_button"), Qt::LeftButton);

        QVERIFY(w.is_destroyed());
        Json saved = saved_settings();
        QCOMPARE(saved["timeout"].get<int>(), 20);
        QCOMPARE(saved["end_time"].get<std::string>(), std::string(" 18:30 "));
        QCOMPARE(saved["voicemail"].get<std::string>(), std::string(" 留守 "));
        QCOMPARE(saved["record_seconds"].get<int>(), 9);
        QCOMPARE(saved["extra"].get<std::string>(), std::string("kept"));
        QCOMPARE(saved["accounts"][0]["status"].get<std::string>(), std::string("登録中"));
        QStringList messages = log_messages(w.log().pane().toPlainText());
        QCOMPARE(messages.mid(2), QStringList({"設定を保存しました。", "アプリケーションを終了します。"}));
    }

    void close_request_matches_close_button_and_bad_timeout_keeps_stored()
    {
        TempWorkDir::write_file(SettingsManager::file_path(), R"({"timeout": 33})");
        Controller controller(prompts.prompts());
        QVERIFY(controller.start_up());
        MainWindow& w = controller.window();
        w.show();
        // Text that is no number must not replace the stored 33, nor block the close.
        part<QLineEdit>(w, "timeout_entry")->setText("abc");
        // An emptied field is saved as empty, not as the fall-back text it showed after start-up.
        part<QLineEdit>(w, "not_service_entry")->setText("");
        w.close(); // the window manager's close request
        QVERIFY(w.is_destroyed());
        Json saved = saved_settings();
        QCOMPARE(saved["timeout"].get<int>(), 33);
        QCOMPARE(saved["not_service"].get<std::string>(), std::string(""));
    }

    // Every class's list in one dialog; the window's three fields are the
    // same lists, so both show and keep the same words.
    void keyword_dialog_shows_and_saves_every_class()
    {
        TempWorkDir::write_file(SettingsManager::file_path(), R"({"not_service": "未使用", "refused": ""})");
        Controller controller(prompts.prompts());
        QVERIFY(controller.start_up());
        MainWindow& w = controller.window();
        part<QLineEdit>(w, "voicemail_entry")->setText("留守");

        // Cancel keeps everything as it was.
        ModalDriver cancel([](QWidget* modal) {
            auto* dialog = modal_as<KeywordDialog>(modal);
            dialog->entry("not_service")->setText("変えた");
            dialog->cancel();
        });
        QTest::mouseClick(part<QPushButton>(w, "keyword_button"), Qt::LeftButton);
        QVERIFY(cancel.seen);
        QCOMPARE(part<QLineEdit>(w, "not_service_entry")->text(), QString("未使用"));
        QVERIFY(!fs::exists(SettingsManager::file_path()) ||
                !saved_settings().contains("number_changed"));

        QStringList shown;
        ModalDriver edit([&shown](QWidget* modal) {
            auto* dialog = modal_as<KeywordDialog>(modal);
            for (const speech::AnnouncementClassInfo& info : speech::announcement_classes())
                shown << dialog->entry(std::string(info.settings_key))->text();
            dialog->entry("number_changed")->setText(" 番号が変わりました ");
            dialog->entry("voicemail")->setText("留守, 発信音");
            dialog->entry("congestion")->setText("");
            dialog->ok();
        });
        QTest::mouseClick(part<QPushButton>(w, "keyword_button"), Qt::LeftButton);
        QVERIFY(edit.seen);
        // The fields' texts as typed, the stored lists, the defaults of the rest.
        QStringList expected;
        for (const speech::AnnouncementClassInfo& info : speech::announcement_classes()) {
            if (info.settings_key == "not_service")
                expected << "未使用";
            else if (info.settings_key == "voicemail")
                expected << "留守";
            else if (info.settings_key == "refused")
                expected << "";
            else
                expected << QString::fromUtf8(info.defaults.data(), qsizetype(info.defaults.size()));
        }
        QCOMPARE(shown, expected);
        QCOMPARE(part<QLineEdit>(w, "voicemail_entry")->text(), QString("留守, 発信音"));
        Json saved = saved_settings();
        QCOMPARE(saved["number_changed"].get<std::string>(), std::string("番号が変わりました"));
        QCOMPARE(saved["voicemail"].get<std::string>(), std::string("留守, 発信音"));
        QCOMPARE(saved["congestion"].get<std::string>(), std::string(""));
        QCOMPARE(saved["refused"].get<std::string>(), std::string(""));
        QCOMPARE(saved["out_of_reach"].get<std::string>(),
                 std::string(speech::info_of(speech::AnnouncementClass::out_of_reach).defaults));
        QVERIFY(log_messages(w.log().pane().toPlainText()).contains("キーワード設定を保存しました。"));
    }

    void unreadable_settings_stop_start_up_and_stay_untouched()
    {
        // The object is never closed, so parsing fails even though the first entry is complete.
        const std::string broken = "{\"timeout\": 1,";
        TempWorkDir::write_file(SettingsManager::file_path(), broken);
        Controller controller(prompts.prompts());
        QVERIFY(!controller.start_up());
        QCOMPARE(prompts.errors.size(), 1);
        QVERIFY(prompts.errors[0].contains("settings.json"));
        QCOMPARE(TempWorkDir::read_file(SettingsManager::file_path()), broken);
    }

    // The headless command holds the directory: the window is refused
    // until it lets go, and a closed window lets go too.
    void second_program_on_the_directory_is_refused()
    {
        auto held = InstanceLock::try_acquire();
        QVERIFY(held);
        {
            // The inner block destroys the refused controller before the lock is released, so the
            // second half starts afresh.
            Controller refused(prompts.prompts());
            QVERIFY(!refused.start_up());
            QCOMPARE(prompts.errors.size(), 1);
            QVERIFY(prompts.errors[0].startsWith("多重起動エラー|"));
        }
        held.reset();
        {
            Controller first(prompts.prompts());
            QVERIFY(first.start_up());
            QVERIFY(!InstanceLock::try_acquire());
        }
        // The first controller's window was never closed here; leaving the block destroyed the
        // controller, and that alone frees the directory.
        QVERIFY(InstanceLock::try_acquire());
    }

    void failed_save_asks_before_closing()
    {
        Controller controller(prompts.prompts());
        QVERIFY(controller.start_up());
        MainWindow& w = controller.window();
        // A plain file now has the name of the settings directory, so saving fails. It is written
        // after start_up() so that only the close meets it.
        TempWorkDir::write_file("config", "a file where the directory should be");

        prompts.answer = false;
        controller.on_close();
        QCOMPARE(prompts.questions.size(), 1);
        QVERIFY(!w.is_destroyed());

        // The save fails again, but this time the answer lets the window close without it. The log
        // must then show the exit and no successful save.
        prompts.answer = true;
        controller.on_close();
        QVERIFY(w.is_destroyed());
        QStringList messages = log_messages(w.log().pane().toPlainText());
        QVERIFY(!messages.contains("設定を保存しました。"));
        QCOMPARE(messages.last(), QString("アプリケーションを終了します。"));
    }
};

BRENVIK_QTEST_MAIN(ControllerTest)
#include "controller_test.moc"
