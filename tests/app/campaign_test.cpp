#include "support/qt_test_main.h"
#include "app/controller.h"
#include "data/csv_manager.h"
#include "data/result_columns.h"
#include "data/result_rows.h"
#include "data/resume_store.h"
#include "data/settings.h"
#include "engine/campaign/campaign.h"
#include "engine/campaign/calling_hours.h"
#include "gui/account_section.h"
#include "gui/line_state_view.h"
#include "gui/log_section.h"
#include "gui/main_window.h"
#include "gui/symbol_text.h"
#include "gui/options_section.h"
#include "gui/window_parts.h"
#include "gui/log_pane.h"
#include "gui/progress_section.h"
#include "gui/results_section.h"
#include "gui/results_window.h"
#include "gui/sound_section.h"
#include "gui/verdict_bar.h"
#include "platform/local_time.h"
#include "platform/text_decoding.h"
#include "platform/text_encoding.h"
#include "support/audio_fixture.h"
#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"
#include "support/test_speech_model.h"

#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTableWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Today at hh:mm, local time.
std::chrono::system_clock::time_point today_at(int hour, int minute)
{
    // Replaces only the time of day and keeps the real date, so the fixed hours of the tests work
    // on whatever day they run.
    std::tm tm = local_tm(std::chrono::system_clock::now());
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = 0;
    // -1 makes mktime work out whether summer time applies at the new hour. The flag taken over
    // from the present moment could be wrong for it on a day when the clocks change, and shift the
    // result by an hour.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Time stands still at 10:00, within the calling hours, until a test assigns `at`. The engine
// holds the same object through a shared pointer, so a change reaches a run already under way.
struct FakeClock : LocalClock {
    std::chrono::system_clock::time_point at = today_at(10, 0);
    std::chrono::system_clock::time_point now() const override { return at; }
};

// One message box the window asked for, recorded by the hook that start_controller() installs, so
// that no dialog waits for a click.
struct Box {
    MessageKind kind;
    QString title;
    QString text;
};

// A message as the log pane shows it: its symbols plain.
QString shown(const QString& message)
{
    return plain_symbols(message);
}

// Cuts the time stamp by its length of 11 characters, not by a pattern: "[10:00:05] 待機中" becomes
// "待機中". Empty lines are skipped, so the last entries of the list are the last messages logged.
QStringList log_messages(MainWindow& w)
{
    QStringList messages;
    for (const QString& line : w.log().pane().toPlainText().split('\n', Qt::SkipEmptyParts))
        messages << line.mid(QString("[00:00:00] ").size());
    return messages;
}

// A PBX on one port running `scenario` behind the registrations of user
// 1001; generous in calls, so sipp outlives the test's needs.
std::unique_ptr<SippPeer> started_pbx(SippOptions options, const std::string& password = "secret")
{
    // The registrar accepts the password given here. A test that wants its registration refused
    // passes one that the accounts do not use.
    options.registrar = true;
    options.keys = {{"user", "1001"}, {"pass", password}};
    auto peer = std::make_unique<SippPeer>(options);
    // A peer that fails to start is still returned; its report goes out as a warning, and the
    // test's own checks decide the outcome.
    if (!peer->start())
        qWarning("%s", peer->report().c_str());
    return peer;
}

// Every call refused with 486 after ringing `ring_ms`.
std::unique_ptr<SippPeer> pbx(int ring_ms, const std::string& password = "secret")
{
    // The ring time decides how a call ends. 300 ms is below the one-second ring timeout the tests
    // start with, so the 486 arrives first; 1500 ms is above it and keeps a call open long enough
    // to act during it.
    SippOptions options = busy_pbx_options(ring_ms);
    options.calls = 20;
    options.timeout = std::chrono::seconds(60);
    return started_pbx(options, password);
}

// Calls ring until they are cancelled, except those to numbers ending in
// 486, refused after `ring_ms`.
std::unique_ptr<SippPeer> ringing_pbx(int ring_ms)
{
    // Choosing the answer by number lets one list mix calls that end by themselves with calls that
    // are still open when the window closes.
    SippOptions options;
    options.scenario = "by_number.xml";
    options.globals = {{"ring_ms", std::to_string(ring_ms)}};
    options.calls = 40;
    options.timeout = std::chrono::seconds(90);
    return started_pbx(options);
}

// Every call answered with far_end_1.ul or far_end_2.ul, written here,
// played until the call is hung up.
std::unique_ptr<SippPeer> answering_pbx()
{
    // The names are relative, so the sound files land in the current directory. The work directory
    // of the test must exist before this is called, which init() sees to.
    audio::write_g711_tone("far_end_1.ul", 440.0, 1.0, 0.5, audio::Law::Ulaw);
    audio::write_g711_tone("far_end_2.ul", 660.0, 1.0, 0.5, audio::Law::Ulaw);
    SippOptions options;
    options.scenario = "answer_play.xml";
    options.calls = 20;
    options.timeout = std::chrono::seconds(60);
    return started_pbx(options);
}

// Notes each file instead of sounding it and returns an empty optional. The vector belongs to the
// test and is held by reference, so the players of two controllers, one after the other, can add
// to the same list.
struct FakePlayer : SoundPlayer {
    explicit FakePlayer(std::vector<fs::path>& played) : played(played) {}
    std::optional<std::string> play(const fs::path& file) override
    {
        played.push_back(file);
        return std::nullopt;
    }
    std::vector<fs::path>& played;
};

// The index of the row of `number` in the results section.
int row_of(const ResultsSection& results, const std::string& number)
{
    // Two lines finish their calls in no fixed order, so tests look a row up by number. The first
    // match counts when a number occurs more than once, and -1 means there is none.
    const auto& rows = results.rows();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const ResultRow& row) { return row.number == number; });
    return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
}

// The numbers of result.csv and how often each has a row.
std::map<std::string, int> rows_per_number()
{
    // The byte order mark is taken off before parsing, as it would otherwise stick to the first
    // title cell. An absent mark is accepted too.
    std::string text = TempWorkDir::read_file("result.csv");
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    auto rows = CsvManager::parse_rows(text);
    std::map<std::string, int> counts;
    // Row 0 holds the titles, and column 2 the number as it was dialled or, for a memo line, the
    // text itself. at() throws on a row that is too short, so a damaged file cannot pass as a low
    // count.
    for (std::size_t i = 1; i < rows.size(); ++i)
        ++counts[rows[i].at(2)];
    return counts;
}

} // namespace

class CampaignTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkDir> dir;
    std::shared_ptr<FakeClock> clock;
    std::vector<Box> boxes;
    QStringList questions;
    bool answer_yes = true;
    bool never_again = false;
    bool model_installed = true;
    QStringList column_items;
    std::optional<int> column_answer;
    std::vector<std::pair<QString, int>> recheck_kinds;
    std::optional<std::vector<QString>> recheck_answer;

    std::unique_ptr<Controller> start_controller()
    {
        Controller::Engine engine;
        auto model = std::make_shared<TestSpeechModel>("");
        engine.model_loader = [this, model](const fs::path& directory) -> std::shared_ptr<speech::Model> {
            if (!model_installed)
                throw speech::SpeechError("no model in " + directory.string());
            return model;
        };
        engine.clock = clock;
        engine.timing.no_progress_grace = std::chrono::seconds(1);
        auto controller = std::make_unique<Controller>(
            Controller::Prompts{[](const QString&, const QString&) {},
                                [this](const QString&, const QString& text) {
                                    questions << text;
                                    return answer_yes;
                                },
                                [this](const QString&, const QString& text) {
                                    questions << text;
                                    return Controller::ModelAnswer{answer_yes ? Controller::ModelAnswer::Choice::without_speech
                                                                              : Controller::ModelAnswer::Choice::cancel,
                                                                   never_again};
                                },
                                [this](const QString&, const QString& text, const QStringList& items) {
                                    questions << text;
                                    column_items = items;
                                    return column_answer;
                                },
                                [this](const std::vector<std::pair<QString, int>>& kinds) {
                                    recheck_kinds = kinds;
                                    return recheck_answer;
                                }},
            std::move(engine));
        if (!controller->start_up())
            return nullptr;
        MainWindow& w = controller->window();
        w.set_show_message([this](MessageKind kind, const QString& title, const QString& text) {
            boxes.push_back({kind, title, text});
        });
        part<QLineEdit>(w, "timeout_entry")->setText("1");
        part<QLineEdit>(w, "endtime_entry")->setText("20:00");
        return controller;
    }

    // Takes the operator's way through the button, with the file dialog replaced by a fixed name.
    // The import has finished when the click returns, which is why tests check labels and files
    // directly after it. Each call overwrites list.csv.
    void import(Controller& controller, const std::string& content)
    {
        TempWorkDir::write_file("list.csv", content);
        controller.window().choose_csv_file = [] { return QString("list.csv"); };
        QTest::mouseClick(part<QPushButton>(controller.window(), "csv_button"), Qt::LeftButton);
    }

    // Gives up after 60 seconds. It is true at once when no run is active, so it cannot tell a
    // finished run from one that never began; tests that need the difference check run_active()
    // right after the click.
    static bool wait_for_run_end(Controller& controller)
    {
        QElapsedTimer timer;
        timer.start();
        while (controller.run_active() && timer.elapsed() < 60000)
            QTest::qWait(20);
        return !controller.run_active();
    }

    // Compares whole messages, not parts of them, and gives up after 30 seconds. An equal line
    // logged earlier also satisfies it, so it suits messages that appear once in a test.
    static bool wait_for_log(Controller& controller, const QString& message)
    {
        QElapsedTimer timer;
        timer.start();
        while (!log_messages(controller.window()).contains(message) && timer.elapsed() < 30000)
            QTest::qWait(20);
        return log_messages(controller.window()).contains(message);
    }

private slots:
    void init()
    {
        dir = std::make_unique<TempWorkDir>();
        clock = std::make_shared<FakeClock>();
        boxes.clear();
        questions.clear();
        answer_yes = true;
        never_again = false;
        model_installed = true;
        column_items.clear();
        column_answer.reset();
        recheck_kinds.clear();
        recheck_answer.reset();
    }
    void cleanup() { dir.reset(); }

    // Import a titled list, run it on two lines, close, export, start again.
    void whole_list_runs_to_its_end_and_stays_done_after_a_restart()
    {
        if (SippPeer::executable().empty())
            QSKIP("sipp is not installed");
        auto far_end = pbx(300);
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        import(*controller, "電話番号,名前\r\n03-1111-0001,山田\r\n0311110002,\r\n\"0311110003\",佐藤\r\n");
        QCOMPARE(part<QLabel>(w, "progress_label")->text(), QString("0 / 3"));
        QCOMPARE(TempWorkDir::read_file("resume_backup.csv"), std::string("03-1111-0001,山田\n0311110002,\n\"0311110003\",佐藤\n"));
        QVERIFY(log_messages(w).contains("【CSV診断】1行目に列タイトルを検出したため、バックアップから自動除外しました。"));
        QVERIFY(log_messages(w).contains("電話番号件数: 3件"));

        w.accounts().set_accounts({registrar_account(far_end->address()), registrar_account(far_end->address())});
        // Every state each line shows. Each time a line turns idle, the
        // number it called is in the table (its row is reported before),
        // and the table beside the file, which may have rows not shown yet.
        QStringList states[2];
        QString called[2];
        QStringList shown_when_idle;
        std::vector<std::pair<int, int>> table_and_file;
        QStringList counts_while_calling;
        QObject::connect(&w.progress().line_states(), &LineStateView::state_changed, &w,
                         [&](int line, LineState::Kind kind) {
                             QVERIFY(line == 0 || line == 1);
                             const QString text = w.progress().line_states().text_of(line);
                             states[line] << text;
                             if (kind == LineState::Kind::calling) {
                                 called[line] = text.section(' ', 2, 2).remove('-');
                                 counts_while_calling << part<QLabel>(w, "counts_label")->text();
                             }
                             if (kind != LineState::Kind::idle || !controller->run_active())
                                 return;
                             table_and_file.emplace_back(w.results().visible_row_count(), result_file_rows());
                             if (called[line].isEmpty())
                                 return;
                             const auto& rows = w.results().rows();
                             const bool shown = std::any_of(rows.begin(), rows.end(), [&](const ResultRow& row) {
                                 return QString::fromStdString(row.number) == called[line];
                             });
                             shown_when_idle << (shown ? called[line] : "not shown: " + called[line]);
                             called[line].clear();
                         });
        QVERIFY(!part<QGroupBox>(w, "results")->isVisibleTo(&w));
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY(boxes.empty());
        QVERIFY(controller->run_active());
        QVERIFY(part<QGroupBox>(w, "results")->isVisibleTo(&w));   // opened by Start
        QVERIFY(!part<QPushButton>(w, "start_button")->isEnabled());
        QVERIFY(part<QPushButton>(w, "stop_button")->isEnabled());
        QVERIFY(!part<QPushButton>(w, "csv_button")->isEnabled());
        QVERIFY(wait_for_run_end(*controller));

        QCOMPARE(part<QLabel>(w, "progress_label")->text(), QString("3 / 3"));
        QCOMPARE(result_file_rows(), 3);
        for (const QStringList& seen : states) {
            QVERIFY2(seen.size() >= 3, qPrintable(seen.join(" | ")));
            QCOMPARE(seen[0].section(": ", 1), QString("登録中"));
            QCOMPARE(seen[1].section(": ", 1), QString("待機"));
            QVERIFY2(seen.filter(QRegularExpression("^回線[12]: 発信中 (03-1111-0001|031111000[23]) \\d+秒$")).size() >= 1,
                     qPrintable(seen.join(" | ")));
            QCOMPARE(seen.last().section(": ", 1), QString("待機"));
        }
        // The table grew with the file while the run went on, and holds
        // what the file holds.
        shown_when_idle.sort();
        QCOMPARE(shown_when_idle, QStringList({"0311110001", "0311110002", "0311110003"}));
        QCOMPARE(table_and_file.size(), size_t(2 + 3));   // two registered, then three numbers
        for (const auto& [table, file] : table_and_file)
            QVERIFY2(table <= file, qPrintable(QString("%1 shown, %2 in the file").arg(table).arg(file)));
        QCOMPARE(table_and_file.back().first, 3);
        QCOMPARE(w.results().rows().size(), size_t(3));
        const std::vector<ResultRow> written = read_result_file("result.csv");
        QVERIFY(std::is_permutation(w.results().rows().begin(), w.results().rows().end(), written.begin(),
                                    written.end()));
        QCOMPARE(w.results().summary().count_of("話し中"), 3);
        QCOMPARE(w.results().summary().total(), result_file_rows());
        w.results().set_filter("話し中");
        QCOMPARE(w.results().visible_row_count(), 3);
        QCOMPARE(part<QLabel>(w, "pace_label")->text().startsWith("1分あたり: "), true);
        // The results window: its rows, the counts in words, the calls
        // under way counted while they lasted.
        QCOMPARE(part<QTableWidget>(w.results_window(), "result_table")->rowCount(), 3);
        QCOMPARE(part<QComboBox>(w.results_window(), "result_filter")->itemText(0), QString("すべて (3)"));
        QCOMPARE(part<QComboBox>(w.results_window(), "result_filter")->itemText(1), QString("話し中 (3)"));
        QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(part<QWidget>(w, "verdict_chart"));
        QStringList bars;
        for (int i = 0; i < chart->childCount(); ++i)
            if (qobject_cast<VerdictBar*>(chart->child(i)->object()))
                bars << chart->child(i)->text(QAccessible::Name);
        QCOMPARE(bars, QStringList({"話し中 3件"}));
        QCOMPARE(part<QLabel>(w, "counts_label")->text(), QString("完了 3 / 3"));
        QCOMPARE(part<QLabel>(w, "left_label")->text(), QString("残り時間: 0:00:00"));
        QVERIFY2(!counts_while_calling.filter(QRegularExpression("^完了 [0-2] / 3・通話中 [12]$")).isEmpty(),
                 qPrintable(counts_while_calling.join(" | ")));
        QVERIFY(controller->is_all_done());
        QVERIFY(part<QPushButton>(w, "start_button")->isEnabled());
        QVERIFY(!part<QPushButton>(w, "stop_button")->isEnabled());
        QCOMPARE(part<QTreeWidget>(w, "account_tree")->selectionMode(), QAbstractItemView::NoSelection);
        const QStringList log = log_messages(w);
        QCOMPARE(log.count("判定: 話し中 ()"), 3);
        QVERIFY(log.contains("SIP登録完了: 2 アカウント"));
        QCOMPARE(log.mid(log.size() - 2), QStringList({shown("🏁 【全体】すべての監視処理が安全に終了しました。"), "待機中"}));

        // Export under the chosen name: the same bytes.
        w.choose_export_file = [](const QString& default_name) {
            return default_name.startsWith("架電チェック結果_") && default_name.endsWith(".csv") ? QString("out.csv")
                                                                                                    : QString();
        };
        QTest::mouseClick(part<QPushButton>(w, "export_button"), Qt::LeftButton);
        QCOMPARE(TempWorkDir::read_file("out.csv"), TempWorkDir::read_file("result.csv"));
        QCOMPARE(boxes.back().title, QString("成功"));

        controller->on_close();
        QCOMPARE(TempWorkDir::read_file("resume.txt"), std::string("resume_backup.csv,3"));
        controller.reset();

        controller = start_controller();
        QVERIFY(controller);
        QCOMPARE(part<QLabel>(controller->window(), "progress_label")->text(), QString("3 / 3"));
        QVERIFY(log_messages(controller->window())
                    .contains(shown("🔄 自動レジューム：前回のタスク（全 3 件）はすべて完了しています。")));
        QTest::mouseClick(part<QPushButton>(controller->window(), "start_button"), Qt::LeftButton);
        QCOMPARE(boxes.back().title, QString("お知らせ"));
        QVERIFY(!controller->run_active());
    }

    // Stop lets the check in progress finish; a restart resumes after it.
    // The far end answers our CANCEL (a far end that ignores it gives no row).
    void stopped_list_resumes_after_a_restart()
    {
        if (SippPeer::executable().empty())
            QSKIP("sipp is not installed");
        auto far_end = ringing_pbx(1500);
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        import(*controller, "0311110001\n0311110002\n0311110003\n");
        w.accounts().set_accounts({registrar_account(far_end->address())});
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY(wait_for_log(*controller, "チェック開始: 0311110001"));
        QTest::mouseClick(part<QPushButton>(w, "stop_button"), Qt::LeftButton);
        QVERIFY(log_messages(w).contains(shown("⚠️ 架電停止を要求しました。稼働中の全スレッドが安全に着地するのを監視しています...")));
        QVERIFY(wait_for_run_end(*controller));
        QVERIFY(log_messages(w).contains(shown("ℹ️ 途中停止を検出 False（進捗: 1 / 3）。次回、続きから安全に再開できます。")));
        QCOMPARE(part<QLabel>(w, "progress_label")->text(), QString("1 / 3"));
        QCOMPARE(result_file_rows(), 1);
        QVERIFY(!controller->is_all_done());

        controller->on_close();
        QCOMPARE(TempWorkDir::read_file("resume.txt"), std::string("resume_backup.csv,1"));
        controller.reset();

        controller = start_controller();
        QVERIFY(controller);
        MainWindow& again = controller->window();
        QCOMPARE(part<QLabel>(again, "progress_label")->text(), QString("1 / 3"));
        QCOMPARE(controller->campaign().total(), 2);
        QVERIFY(log_messages(again).contains(shown("🔄 自動レジューム：前回の続き（1件目以降）をバックアップファイルから再開します。")));
        again.accounts().set_accounts({registrar_account(far_end->address())});
        QTest::mouseClick(part<QPushButton>(again, "start_button"), Qt::LeftButton);
        QVERIFY(wait_for_run_end(*controller));
        QCOMPARE(part<QLabel>(again, "progress_label")->text(), QString("3 / 3"));
        QCOMPARE(result_file_rows(), 3);
    }

    // Closing mid-run cuts the calls in progress; their numbers are checked
    // on the next run, and no number is lost or checked twice.
    void closing_during_a_run_loses_no_number()
    {
        if (SippPeer::executable().empty())
            QSKIP("sipp is not installed");
        auto far_end = ringing_pbx(300);
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        const std::vector<std::string> list = {"0322220486", "0322220011", "0322220021", "0322220486"};
        // Long enough that both lines are mid-call at the close.
        part<QLineEdit>(w, "timeout_entry")->setText("30");
        import(*controller, "0322220486\n0322220011\n0322220021\n0322220486\n");
        w.accounts().set_accounts({registrar_account(far_end->address()), registrar_account(far_end->address())});
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY(wait_for_log(*controller, "チェック開始: 0322220021"));
        QVERIFY(log_messages(w).contains("チェック開始: 0322220011"));
        controller->on_close();
        QVERIFY(w.is_destroyed());
        QVERIFY(log_messages(w).contains(
            shown("⚠️ 終了のため、発信中の通話をすべて切断します。チェック中だった番号は次回もう一度チェックします。")));
        // The cut calls gave no verdict.
        QCOMPARE(rows_per_number(), (std::map<std::string, int>{{"0322220486", 1}}));
        controller.reset();

        controller = start_controller();
        QVERIFY(controller);
        MainWindow& again = controller->window();
        part<QLineEdit>(again, "timeout_entry")->setText("1");
        QCOMPARE(part<QLabel>(again, "progress_label")->text(), QString("1 / 4"));
        again.accounts().set_accounts({registrar_account(far_end->address()), registrar_account(far_end->address())});
        QTest::mouseClick(part<QPushButton>(again, "start_button"), Qt::LeftButton);
        QVERIFY(wait_for_run_end(*controller));
        QCOMPARE(part<QLabel>(again, "progress_label")->text(), QString("4 / 4"));
        // The list holds 0322220486 twice: once per entry.
        QCOMPARE(rows_per_number(), (std::map<std::string, int>{{"0322220011", 1}, {"0322220021", 1}, {"0322220486", 2}}));
    }

    void end_time_stops_the_run()
    {
        if (SippPeer::executable().empty())
            QSKIP("sipp is not installed");
        auto far_end = pbx(1500);
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        import(*controller, "0311110001\n0311110002\n0311110003\n");
        w.accounts().set_accounts({registrar_account(far_end->address())});
        part<QLineEdit>(w, "endtime_entry")->setText("10:01");
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY(controller->run_active());
        clock->at = today_at(10, 1);
        QVERIFY(wait_for_log(*controller, shown("⏰ 設定された終了時間（10:01）に到達したため、自動停止シークエンスを起動します。")));
        QVERIFY(wait_for_run_end(*controller));
        QVERIFY(!controller->is_all_done());
        QVERIFY(controller->campaign().position().first < 3);
    }

    void refused_registration_returns_to_waiting()
    {
        if (SippPeer::executable().empty())
            QSKIP("sipp is not installed");
        auto far_end = pbx(0, "other");
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        import(*controller, "0311110001\n");
        AccountRecord unreachable = registrar_account(far_end->address());
        unreachable.server = "127.0.0.1:9";
        unreachable.extension = "202";
        w.accounts().set_accounts({registrar_account(far_end->address()), unreachable});
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY(wait_for_run_end(*controller));
        const QStringList log = log_messages(w);
        QVERIFY(log.contains("SIP登録失敗"));
        // Named by line and extension: both accounts are 1001 on a server.
        const QString refused = "回線1（内線 201）: 403 Forbidden";
        const QString silent = "回線2（内線 202）: 応答なし（サーバーに届きません）";
        QVERIFY2(log.contains(shown("❌ SIP登録失敗: ") + refused), qPrintable(log.join('\n')));
        QVERIFY(log.contains(shown("❌ SIP登録失敗: ") + silent));
        QVERIFY(!boxes.empty());
        QCOMPARE(boxes.back().kind, MessageKind::warning);
        QCOMPARE(boxes.back().title, QString("SIP登録失敗"));
        QVERIFY(boxes.back().text.contains(refused) && boxes.back().text.contains(silent));
        // Each line tells why: the registrar's final answer, or none.
        const LineStateView& lines = w.progress().line_states();
        QCOMPARE(lines.text_of(0), QString("回線1: 登録失敗 403 Forbidden"));
        QCOMPARE(lines.text_of(1), QString("回線2: 登録失敗 応答なし"));
        QCOMPARE(log.mid(log.size() - 3),
                 QStringList({shown("ℹ️ 途中停止を検出 False（進捗: 0 / 1）。次回、続きから安全に再開できます。"),
                              shown("🏁 【全体】すべての監視処理が安全に終了しました。"), "待機中"}));
        QVERIFY(part<QPushButton>(w, "start_button")->isEnabled());
        QCOMPARE(part<QTreeWidget>(w, "account_tree")->selectionMode(), QAbstractItemView::SingleSelection);
    }

    // Start's checks, in their order; the fields are saved whatever the outcome.
    void start_refuses_outside_the_calling_hours()
    {
        struct Case {
            int hour, minute;
            const char* end;
            const char* refusal;   // title of the box; "" when the run starts
        };
        const Case cases[] = {
            {7, 59, "20:00", "架電禁止時間帯エラー"},
            {8, 0, "20:00", ""},
            {20, 59, "21:00", ""},
            {20, 59, "20:59", "設定エラー"},
            {21, 0, "21:00", "架電禁止時間帯エラー"},
            {10, 0, "08:00", "終了時間設定エラー"},
            {10, 0, "21:01", "終了時間設定エラー"},
            {8, 0, "8:1", ""},
            {10, 0, "8:1", "設定エラー"},
            {10, 0, "10:00", "設定エラー"},
            {10, 0, "24:00", "終了時間設定エラー"},
            {10, 0, "8.30", "終了時間設定エラー"},
            {10, 0, "", "終了時間設定エラー"},
            {10, 0, "9:0", "設定エラー"},
            {10, 0, "１８：００", ""},
        };
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QCOMPARE(boxes.back().title, QString("お知らせ"));
        import(*controller, "0311110001\n");
        // Its server has no port: every accepted run ends at its registration.
        w.accounts().set_accounts({AccountRecord{"pbx-without-port", "201", "1001", "secret", "登録中"}});

        // Without the speech model Start asks: No starts nothing, Yes runs
        // without keyword detection and says so. The model is looked for
        // again at every Start.
        model_installed = false;
        answer_yes = false;
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QCOMPARE(questions.size(), 1);
        // It says what is lost and where the model goes.
        for (const char* words : {"無効番号", "留守番電話", "vosk-model-small-ja-0.22", "config"})
            QVERIFY2(questions[0].contains(QString::fromUtf8(words)), words);
        QVERIFY(questions[0].contains(QString::fromStdString(fs::current_path().string())));
        QVERIFY(!controller->run_active());
        QVERIFY(!log_messages(w).contains("架電開始"));
        answer_yes = true;
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QCOMPARE(questions.size(), 2);
        QVERIFY(controller->run_active());
        QVERIFY(log_messages(w).contains(shown("ℹ️ 音声認識モデルなしで開始します（キーワード判定なし）。録音のある行は、音声欄に「音声認識なし」と記録します。")));
        QVERIFY(wait_for_run_end(*controller));
        // "Do not ask in this folder again": stored, and the next Start
        // runs without the model and without a question.
        never_again = true;
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QCOMPARE(questions.size(), 3);
        QVERIFY(wait_for_run_end(*controller));
        QCOMPARE(nlohmann::ordered_json::parse(TempWorkDir::read_file(SettingsManager::file_path()))["ask_speech_model"].dump(),
                 std::string("false"));
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QCOMPARE(questions.size(), 3);
        QVERIFY(controller->run_active());
        QVERIFY(wait_for_run_end(*controller));
        model_installed = true;

        auto saved_end_time = [] {
            const auto saved = nlohmann::ordered_json::parse(TempWorkDir::read_file(SettingsManager::file_path()));
            return QString::fromStdString(saved["end_time"].get<std::string>());
        };
        for (const Case& c : cases) {
            boxes.clear();
            clock->at = today_at(c.hour, c.minute);
            const QString stored = saved_end_time();
            part<QLineEdit>(w, "endtime_entry")->setText(QString(" %1 ").arg(c.end));
            QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
            const QString got = boxes.empty() ? QString() : boxes.back().title;
            QVERIFY2(got == QString(c.refusal), qPrintable(QString("%1:%2 %3 -> %4").arg(c.hour).arg(c.minute).arg(c.end, got)));
            // The fields are saved, but a refused end time keeps the stored one.
            const bool end_time_refused = got.contains("終了時間設定エラー") || got == "設定エラー";
            QCOMPARE(saved_end_time(), end_time_refused ? stored : QString(c.end));
            // The refused end time is put in front of the operator.
            if (end_time_refused) {
                QVERIFY(!w.options().parentWidget()->isHidden());
                QCOMPARE(w.focusWidget(), part<QLineEdit>(w, "endtime_entry"));
                w.toggle_option();
            }
            // An accepted run fails its registration and ends at once.
            QVERIFY(wait_for_run_end(*controller));
        }

        // A ring timeout other than 1 to 300 whole seconds: a box, and
        // nothing saved.
        clock->at = today_at(10, 0);
        part<QLineEdit>(w, "endtime_entry")->setText("20:00");
        for (const char* timeout : {"abc", "-3", "0", "301", "", " ", "1.5", "+5", "１５秒"}) {
            boxes.clear();
            part<QLineEdit>(w, "timeout_entry")->setText(timeout);
            part<QLineEdit>(w, "not_service_entry")->setText("changed");
            QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
            QVERIFY2(!boxes.empty() && boxes.back().title == "発信タイムアウト設定エラー", timeout);
            QVERIFY(boxes.back().text.contains("1 〜 300"));
            QVERIFY(!controller->run_active());
            QCOMPARE(w.focusWidget(), part<QLineEdit>(w, "timeout_entry"));
            const auto saved = nlohmann::ordered_json::parse(TempWorkDir::read_file(SettingsManager::file_path()));
            QCOMPARE(saved["timeout"].get<int>(), 1);
            QVERIFY(saved["not_service"] != "changed");
        }
        boxes.clear();
        part<QLineEdit>(w, "timeout_entry")->setText(" 300 ");
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY(boxes.empty());
        QVERIFY(wait_for_run_end(*controller));

        // Nor does the close store an end time Start refused.
        part<QLineEdit>(w, "endtime_entry")->setText("9:0");
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QCOMPARE(boxes.back().title, QString("設定エラー"));
        controller->on_close();
        QCOMPARE(saved_end_time(), QString("20:00"));
    }

    // A file that is no list changes nothing and says why; a list in
    // Shift_JIS reads, and the last results are kept beside the new file.
    void import_reads_the_chosen_file_before_it_resets_anything()
    {
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        import(*controller, "0311110001\n0311110002\n");
        const std::string last_results = "\xEF\xBB\xBF" "開始日時,番号\r\n2026-01-01,0311110001\r\n";
        TempWorkDir::write_file("result.csv", last_results);

        const std::pair<std::string, const char*> refused[] = {
            {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0", 20), "文字のファイルではありません"},
            {"0311110001\n03\xFF\n", "UTF-8 でも Shift_JIS（CP932）でもない文字があります（2行目"},
            {"0311110001\n\"0311110002\n", "2行目で始まる「\"」の項目が閉じられていません"},
            // No number: a title line alone, blank lines, nothing.
            {"電話番号\r\n", "電話番号が1件もありません"},
            {"電話番号,名前\n\n \n", "電話番号が1件もありません"},
            {"", "電話番号が1件もありません"},
        };
        const std::string resume_state = TempWorkDir::read_file("resume.txt");
        for (const auto& [content, reason] : refused) {
            boxes.clear();
            import(*controller, content);
            QCOMPARE(boxes.size(), size_t(1));
            QCOMPARE(boxes.back().kind, MessageKind::error);
            QCOMPARE(boxes.back().title, QString("CSV読込エラー"));
            QVERIFY(boxes.back().text.contains("ファイル: list.csv"));
            QVERIFY2(boxes.back().text.contains(QString::fromUtf8(reason)), qPrintable(boxes.back().text));
            QCOMPARE(TempWorkDir::read_file("result.csv"), last_results);
            QCOMPARE(TempWorkDir::read_file("resume_backup.csv"), std::string("0311110001\n0311110002\n"));
            QCOMPARE(TempWorkDir::read_file("resume.txt"), resume_state);
            QCOMPARE(controller->campaign().total(), 2);
            QCOMPARE(part<QLabel>(w, "progress_label")->text(), QString("0 / 2"));
        }

        // 電話番号,名前 / 0322220001,山田 / ０３２２２２０００２ in CP932 with CR LF.
        boxes.clear();
        import(*controller, "\x93\x64\x98\x62\x94\xD4\x8D\x86,\x96\xBC\x91\x4F\r\n0322220001,\x8E\x52\x93\x63\r\n"
                            "\x82\x4F\x82\x52\x82\x51\x82\x51\x82\x51\x82\x51\x82\x4F\x82\x4F\x82\x4F\x82\x51\r\n");
        QVERIFY(boxes.empty());
        QCOMPARE(TempWorkDir::read_file("resume_backup.csv"), std::string("0322220001,山田\n０３２２２２０００２\n"));
        QCOMPARE(TempWorkDir::read_file("resume.txt"), std::string("resume_backup.csv,0"));
        QCOMPARE(part<QLabel>(w, "progress_label")->text(), QString("0 / 2"));
        const QStringList log = log_messages(w);
        QVERIFY(log.contains(shown("ℹ️ list.csv は UTF-8 ではないため、Shift_JIS（CP932）として読み込みました。")));
        QVERIFY(log.contains("【CSV診断】1行目に列タイトルを検出したため、バックアップから自動除外しました。"));
        QVERIFY(!fs::exists("result.csv"));
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator("."))
            if (entry.path().filename().string().starts_with("result_"))
                kept.push_back(entry.path().filename());
        QCOMPARE(kept.size(), size_t(1));
        QVERIFY(std::regex_match(kept[0].string(), std::regex("result_[0-9]{8}_[0-9]{6}\\.csv")));
        QCOMPARE(TempWorkDir::read_file(kept[0]), last_results);
        QVERIFY(log.contains(shown(QString::fromStdString("📂 前回の result.csv を " + kept[0].string() + " として保存しました。"))));

        // A result file with its title row only holds nothing to keep.
        TempWorkDir::write_file("result.csv", "\xEF\xBB\xBF" "開始日時,番号\r\n");
        import(*controller, "0311110001\n");
        QVERIFY(!fs::exists("result.csv"));
        int copies = 0;
        for (const auto& entry : fs::directory_iterator("."))
            copies += entry.path().filename().string().starts_with("result_");
        QCOMPARE(copies, 1);

        // A resume copy that cannot be written leaves no copy of the last
        // list for this list's positions to point into.
        fs::create_directories("resume_done.txt/held");
        import(*controller, "0344440001\n0344440002\n0344440003\n");
        QCOMPARE(controller->campaign().total(), 3);
        QVERIFY(!log_messages(w).filter("▲ CSVバックアップ生成に失敗: ").isEmpty());
        QVERIFY(!fs::exists("resume_backup.csv"));
        QVERIFY(!fs::exists("resume.txt"));
        QVERIFY(!store_run_checkpoint(2, {}));
        QVERIFY(!fs::exists("resume.txt"));
    }

    // Memo lines are never dialled: an ERROR row each, in list order with
    // the rest; full-width and bracketed numbers are dialled normalised.
    // The list done, the account rows are locked and a click says why and
    // what unlocks them.
    void entries_that_are_no_number_get_an_error_row()
    {
        if (SippPeer::executable().empty())
            QSKIP("sipp is not installed");
        auto far_end = pbx(0);
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        // A first line of full-width digits or a memo would be a title line.
        import(*controller, "0333330001\n・来週の予定を確認すること\n０３３３３３０００３\n(03)33330023\n");
        QCOMPARE(part<QLabel>(w, "progress_label")->text(), QString("0 / 4"));
        w.accounts().set_accounts({registrar_account(far_end->address())});
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY(wait_for_run_end(*controller));
        std::string text = TempWorkDir::read_file("result.csv");
        auto rows = CsvManager::parse_rows(text.substr(3));
        QCOMPARE(rows.size(), size_t(5));
        // One line: the rows come in list order.
        QCOMPARE(QString::fromStdString(rows[2].at(2)), QString("・来週の予定を確認すること"));
        QCOMPARE(QString::fromStdString(rows[2].at(3)), QString("ERROR"));
        QVERIFY(std::find(rows[2].begin(), rows[2].end(), "電話番号ではありません") != rows[2].end());
        QCOMPARE(rows_per_number(), (std::map<std::string, int>{{"0333330001", 1},
                                                                  {"・来週の予定を確認すること", 1},
                                                                  {"0333330003", 1},
                                                                  {"0333330023", 1}}));
        QCOMPARE(log_messages(w).count("判定: 話し中 ()"), 3);
        QCOMPARE(part<QLabel>(w, "progress_label")->text(), QString("4 / 4"));
        QCOMPARE(w.results().rows().size(), size_t(4));
        QCOMPARE(part<QLabel>(w, "counts_label")->text(), QString("完了 4 / 4"));

        w.toggle_sip();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* tree = part<QTreeWidget>(w, "account_tree");
        auto click_row = [tree] {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(0)).center());
        };
        for (const auto& click : std::initializer_list<std::function<void()>>{
                 click_row, [&] { QTest::mouseClick(part<QPushButton>(w, "edit_account_button"), Qt::LeftButton); }}) {
            boxes.clear();
            click();
            QCOMPARE(boxes.size(), size_t(1));
            QVERIFY2(boxes.back().text.contains("チェックがすべて完了したため") && boxes.back().text.contains("「CSV読込」で新しいリスト"),
                     qPrintable(boxes.back().text));
        }
        QVERIFY(tree->selectedItems().isEmpty());
        boxes.clear();

        // A new list: no rows, no bars, no pace of the last run; the counts
        // say where the new list stands, as the progress label does.
        import(*controller, "0333330005\n");
        auto* filter = part<QComboBox>(w, "result_filter");
        QCOMPARE(part<QTableWidget>(w, "result_table")->rowCount(), 0);
        QCOMPARE(filter->count(), 1);
        QCOMPARE(filter->itemText(0), QString("すべて (0)"));
        QVERIFY(part<QWidget>(w, "verdict_chart")->findChildren<VerdictBar*>().isEmpty());
        QCOMPARE(part<QLabel>(w, "counts_label")->text(), QString("完了 0 / 1"));
        QCOMPARE(part<QLabel>(w, "progress_label")->text(), QString("0 / 1"));
        QCOMPARE(part<QLabel>(w, "pace_label")->text(), QString("1分あたり: —"));
        QCOMPARE(part<QLabel>(w, "left_label")->text(), QString("残り時間: —"));
        // ... and its accounts can be edited again.
        click_row();
        QVERIFY(boxes.empty());
        QCOMPARE(tree->selectedItems().size(), 1);
    }

    // A double-click plays the recording the run reported with the row,
    // though files named as that call's would be lie beside it; a row
    // without one says so. Rows read from the file at the next start-up
    // find theirs by number and times. An import empties the table.
    void double_click_plays_the_recording_reported_with_the_row()
    {
        if (SippPeer::executable().empty())
            QSKIP("sipp is not installed");
        auto far_end = answering_pbx();
        fs::create_directories("sounds");
        audio::write_wav("sounds/announce.wav", audio::tone(1000.0, 0.5, 0.3, 16000));
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        std::vector<fs::path> played;
        // Replaces the real player before anything is activated, so that the test needs no sound
        // device.
        w.sound().sound_player = std::make_unique<FakePlayer>(played);
        import(*controller, "0311110001\n・メモ\n");
        fs::create_directories("recordings");
        const std::time_t now = std::time(nullptr);
        // Places a file for each second from one before now to 29 after it, under the name a call
        // started then would use. The run finds its name taken and must choose another, and a
        // lookup by name alone would pick one of these.
        for (std::time_t t = now - 1; t < now + 30; ++t)
            TempWorkDir::write_file("recordings/0311110001_" + std::to_string(t) + ".wav", "earlier");
        w.accounts().set_accounts({registrar_account(far_end->address())});
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY(wait_for_run_end(*controller));
        QCOMPARE(w.results().rows().size(), size_t(2));

        // The signal stands for the double-click on the table.
        emit w.results().row_activated(row_of(w.results(), "0311110001"));
        QCOMPARE(played.size(), size_t(1));
        // The suffix _2 shows that the recording gave way to the file already there. The content
        // check that follows makes sure the earlier file was not overwritten either.
        QVERIFY2(std::regex_match(played[0].string(), std::regex(R"(recordings/0311110001_\d+_2\.wav)")),
                 played[0].string().c_str());
        QVERIFY(TempWorkDir::read_file(played[0]) != "earlier");
        boxes.clear();
        emit w.results().row_activated(row_of(w.results(), "・メモ"));
        // Nothing more was played for the memo; the box names the row instead.
        QCOMPARE(played.size(), size_t(1));
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes.back().title, QString("録音"));
        QCOMPARE(boxes.back().text, QString("この行（・メモ）の録音ファイルはありません。"));

        // The import moves the file aside and empties the table; the file
        // put back is read at the next start-up.
        import(*controller, "0311110002\n");
        QCOMPARE(w.results().rows().size(), size_t(0));
        // One file bears the prefix at this point, the one the import has just set aside. Under
        // its old name it becomes the result file of the next start-up.
        for (const auto& entry : fs::directory_iterator("."))
            if (entry.path().filename().string().starts_with("result_"))
                fs::rename(entry.path(), "result.csv");
        controller->on_close();
        controller.reset();
        controller = start_controller();
        QVERIFY(controller);
        MainWindow& again = controller->window();
        // The same vector as before, so the next play is its second entry.
        again.sound().sound_player = std::make_unique<FakePlayer>(played);
        QCOMPARE(again.results().rows().size(), size_t(2));
        emit again.results().row_activated(row_of(again.results(), "0311110001"));
        QCOMPARE(played.size(), size_t(2));
        // Only the number at the start of the name is checked, since the files of several start
        // times lie side by side in the folder.
        QVERIFY2(played[1].filename().string().starts_with("0311110001_"), played[1].string().c_str());
    }

    // A run without the model says so once in the log and on the results
    // while they are shown; each row it recorded carries 音声認識なし in
    // the voice column. A run with the model writes its rows as before.
    void a_run_without_the_model_marks_its_rows()
    {
        if (SippPeer::executable().empty())
            QSKIP("sipp is not installed");
        auto far_end = answering_pbx();
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& first = controller->window();
        auto voices = [] {
            std::string text = TempWorkDir::read_file("result.csv");
            if (text.starts_with("\xEF\xBB\xBF"))
                text.erase(0, 3);
            const auto rows = CsvManager::parse_rows(text);
            QStringList out;
            for (std::size_t i = 1; i < rows.size(); ++i)
                out << QString::fromStdString(rows[i].at(static_cast<std::size_t>(ResultColumn::voice)));
            return out;
        };
        const QString said = shown("ℹ️ 音声認識モデルなしで開始します（キーワード判定なし）。録音のある行は、音声欄に「音声認識なし」と記録します。");
        first.accounts().set_accounts({registrar_account(far_end->address())});

        import(*controller, "0311110001\n");
        QTest::mouseClick(part<QPushButton>(first, "start_button"), Qt::LeftButton);
        QVERIFY(wait_for_run_end(*controller));
        QCOMPARE(voices(), QStringList({""}));
        QVERIFY(!first.results().not_transcribed_shown());
        QVERIFY(!log_messages(first).contains(said));

        // The model is loaded once per process: a program started anew.
        controller->on_close();
        controller.reset();
        model_installed = false;
        controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        import(*controller, "0311110002\n0311110003\n");
        questions.clear();   // the import's own question, whether to keep the old results aside
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QCOMPARE(questions.size(), 1);
        QVERIFY(w.results().not_transcribed_shown());
        QVERIFY(wait_for_run_end(*controller));
        QCOMPARE(voices(), QStringList({"音声認識なし", "音声認識なし"}));
        QCOMPARE(log_messages(w).count(said), 1);
        QVERIFY(w.results().not_transcribed_shown());   // still the rows of that run
        QVERIFY(part<QLabel>(w.results_window(), "speech_label")->isVisibleTo(&w.results_window()));

        // An import shows other rows: the mark goes.
        import(*controller, "0311110004\n");
        QVERIFY(!w.results().not_transcribed_shown());
    }

    void export_needs_a_result_file_and_copies_a_header_only_one()
    {
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        w.choose_export_file = [](const QString&) { return QString("out.csv"); };
        QTest::mouseClick(part<QPushButton>(w, "export_button"), Qt::LeftButton);
        QCOMPARE(boxes.back().title, QString("警告"));
        QVERIFY(!fs::exists("out.csv"));

        TempWorkDir::write_file("result.csv", "\xEF\xBB\xBF" "開始日時\r\n");
        QTest::mouseClick(part<QPushButton>(w, "export_button"), Qt::LeftButton);
        QCOMPARE(boxes.back().title, QString("成功"));
        QCOMPARE(TempWorkDir::read_file("out.csv"), TempWorkDir::read_file("result.csv"));
        QCOMPARE(log_messages(w).last(), QString(shown("📂 結果CSVエクスポート成功 : out.csv")));
    }

    // The list with names first asks for its number column; names alone
    // are refused; a last run's results are set aside only when the
    // operator says so.
    void import_asks_for_the_number_column_and_before_setting_results_aside()
    {
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        import(*controller, "山田\n佐藤\n");
        QCOMPARE(boxes.size(), size_t(1));
        QVERIFY2(boxes.back().text.contains("電話番号が1件もありません"), qPrintable(boxes.back().text));
        QCOMPARE(controller->campaign().total(), 0);

        // Cancelled: nothing changes, no box.
        boxes.clear();
        import(*controller, "山田商店,03-1234-5678\n佐藤工務店,0312345679\n");
        QCOMPARE(column_items, QStringList({"2列目（例: 03-1234-5678、2件）"}));
        QVERIFY(boxes.empty());
        QCOMPARE(controller->campaign().total(), 0);
        column_answer = 0;
        import(*controller, "山田商店,03-1234-5678\n佐藤工務店,0312345679\n");
        QCOMPARE(controller->campaign().total(), 2);
        QCOMPARE(TempWorkDir::read_file("resume_backup.csv"), std::string("03-1234-5678\n0312345679\n"));
        QVERIFY(log_messages(w).contains(shown("ℹ️ 電話番号の列: 2列目")));

        const std::string last_results = "\xEF\xBB\xBF" "開始日時,番号\r\n2026-01-01,0311110001\r\n";
        TempWorkDir::write_file("result.csv", last_results);
        questions.clear();
        answer_yes = false;
        import(*controller, "0311110001\n");
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains("result.csv に前回のリストの結果が 1 件あります"), qPrintable(questions[0]));
        QCOMPARE(TempWorkDir::read_file("result.csv"), last_results);
        QCOMPARE(controller->campaign().total(), 2);
        answer_yes = true;
        import(*controller, "0311110001\n");
        QCOMPARE(controller->campaign().total(), 1);
        QVERIFY(!fs::exists("result.csv"));
    }

    // A CP932 list of three columns through a real run: written back with
    // the verdicts as the filter shows them, then the uncertain number
    // checked again, its earlier row kept in the file.
    void list_comes_back_with_its_verdicts_and_the_uncertain_are_checked_again()
    {
        if (SippPeer::executable().empty())
            QSKIP("sipp is not installed");
        auto far_end = ringing_pbx(200);
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        import(*controller, utf8_to_cp932("会社名,電話番号,担当\r\n山田商店,03-1111-0404,山田\r\n"
                                          "佐藤工務店,03-1111-0486,佐藤\r\n鈴木,0311110001,鈴木\r\n"));
        QVERIFY(log_messages(w).contains("電話番号件数: 3件"));
        w.accounts().set_accounts({registrar_account(far_end->address())});
        // One count: the label says what the results' counts say, all along.
        QStringList disagreements;
        QObject::connect(&w.progress().line_states(), &LineStateView::state_changed, &w, [&](int, LineState::Kind) {
            const QString label = part<QLabel>(w, "progress_label")->text();
            const QString counts = part<QLabel>(w.results_window(), "counts_label")->text();
            if (!counts.startsWith("完了 " + label))
                disagreements << label + " | " + counts;
        });
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY(controller->run_active());
        QVERIFY(!part<QPushButton>(w.results_window(), "export_with_list_button")->isEnabled());
        QVERIFY(wait_for_run_end(*controller));
        QCOMPARE(result_file_rows(), 3);
        QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join("\n")));

        w.results().set_filter(QStringList{"無効番号", "話し中"});
        QCOMPARE(w.results().visible_row_count(), 2);
        w.choose_export_file = [](const QString& default_name) {
            return default_name.startsWith("元リスト_結果付き_") ? QString("dead.csv") : QString();
        };
        QTest::mouseClick(part<QPushButton>(w.results_window(), "export_with_list_button"), Qt::LeftButton);
        QCOMPARE(boxes.back().title, QString("成功"));
        const QString exported = QString::fromStdString(cp932_to_utf8(TempWorkDir::read_file("dead.csv")).value_or("?"));
        const QStringList lines = exported.split("\r\n");
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QString("会社名,電話番号,担当,判定,理由,日時"));
        QVERIFY2(lines[1].startsWith("山田商店,03-1111-0404,山田,無効番号,"), qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith("佐藤工務店,03-1111-0486,佐藤,話し中,"), qPrintable(lines[2]));
        QCOMPARE(lines[3], QString());

        // Only the NO_ANSWER of the two uncertain ones.
        w.results().set_filter(ResultsSection::kAllVerdicts);
        recheck_answer = std::vector<QString>{"NO_ANSWER"};
        QTest::mouseClick(part<QPushButton>(w.results_window(), "recheck_button"), Qt::LeftButton);
        QCOMPARE(recheck_kinds[0], (std::pair<QString, int>("NO_ANSWER", 1)));
        QCOMPARE(recheck_kinds[1], (std::pair<QString, int>("話し中", 1)));
        QVERIFY(controller->run_active());
        QVERIFY(wait_for_run_end(*controller));
        QCOMPARE(result_file_rows(), 4);
        QCOMPARE(part<QLabel>(w, "progress_label")->text(), QString("1 / 1"));
        // One row a number in the window and its counts.
        QCOMPARE(w.results().visible_row_count(), 3);
        QCOMPARE(w.results().summary().total(), 3);
        QCOMPARE(w.results().summary().count_of("NO_ANSWER"), 1);
        QCOMPARE(read_result_file("result.csv").back().number, std::string("0311110001"));
    }

    // Start checks the lines before it asks or opens anything; a stop while
    // the registrar is silent ends the run at once.
    void start_checks_the_accounts_first_and_stop_ends_a_registration()
    {
        model_installed = false;
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        import(*controller, "0311110001\n");
        w.accounts().set_accounts({});
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes.back().title, QString("SIPアカウントエラー"));
        QVERIFY(boxes.back().text.startsWith("SIPアカウントが登録されていません。"));
        QVERIFY(questions.isEmpty());
        QVERIFY(!w.results_window().isVisible());
        QVERIFY(!controller->run_active());

        AccountRecord no_password{"127.0.0.1:9", "201", "1001", "", "登録中"};
        w.accounts().set_accounts({no_password});
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY2(boxes.back().text.startsWith("SIPアカウント 1 の「パスワード」が空です。"), qPrintable(boxes.back().text));
        QVERIFY(questions.isEmpty());

        model_installed = true;
        AccountRecord silent{"127.0.0.1:9", "201", "1001", "secret", "登録中"};
        w.accounts().set_accounts({silent});
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY(controller->run_active());
        QTest::qWait(300);
        QElapsedTimer stopped;
        stopped.start();
        QTest::mouseClick(part<QPushButton>(w, "stop_button"), Qt::LeftButton);
        QVERIFY(wait_for_run_end(*controller));
        // The registration alone would wait about twelve seconds.
        QVERIFY2(stopped.elapsed() < 3000, qPrintable(QString::number(stopped.elapsed())));
        QVERIFY(log_messages(w).contains(shown("⚠️ 停止によりSIP登録を中止しました。")));
        QCOMPARE(controller->campaign().position().first, 0);
    }

    // The window's close asks during a run, and only then.
    void closing_mid_run_asks_whether_to_cut_the_calls()
    {
        if (SippPeer::executable().empty())
            QSKIP("sipp is not installed");
        auto far_end = ringing_pbx(200);
        auto controller = start_controller();
        QVERIFY(controller);
        MainWindow& w = controller->window();
        part<QLineEdit>(w, "timeout_entry")->setText("20");
        import(*controller, "0311110001\n0311110002\n");
        w.accounts().set_accounts({registrar_account(far_end->address())});
        QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return controller->campaign().counts().in_progress == 1; }, 10000));
        questions.clear();
        answer_yes = false;
        w.close();
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains("通話中の発信を切って終了しますか？"), qPrintable(questions[0]));
        QVERIFY(!w.is_destroyed());
        QVERIFY(controller->run_active());
        answer_yes = true;
        w.close();
        QCOMPARE(questions.size(), 2);
        QVERIFY(w.is_destroyed());
        QVERIFY(wait_for_run_end(*controller));
        controller.reset();

        controller = start_controller();
        QVERIFY(controller);
        questions.clear();
        controller->window().close();
        QVERIFY(questions.isEmpty());
        QVERIFY(controller->window().is_destroyed());
    }
};

BRENVIK_QTEST_MAIN(CampaignTest)
#include "campaign_test.moc"
