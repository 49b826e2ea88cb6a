#include "support/qt_test_main.h"
#include "app/controller.h"
#include "app/speech_model_setup.h"
#include "data/settings.h"
#include "gui/account_section.h"
#include "gui/main_window.h"
#include "gui/operation_section.h"
#include "gui/speech_model_dialog.h"
#include "gui/speech_model_question.h"
#include "gui/window_parts.h"
#include "engine/campaign/calling_hours.h"
#include "platform/local_time.h"
#include "speech/model_catalog.h"
#include "support/model_hub.h"
#include "support/modal_driver.h"
#include "support/temp_work_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

const std::string kVosk(speech::default_model().folder);

bool wait_until(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

QStringList names_in(const fs::path& folder)
{
    QStringList names;
    for (const auto& child : fs::directory_iterator(folder))
        names << QString::fromStdString(child.path().filename().string());
    names.sort();
    return names;
}

// A Vosk-shaped folder: what the structural check asks of one.
void vosk_shaped(const fs::path& folder)
{
    fs::create_directories(folder / "am");
    fs::create_directories(folder / "conf");
    TempWorkDir::write_file(folder / "am" / "final.mdl", std::string(300000, 'm'));
}

// Ten in the morning, inside the calling hours.
struct MorningClock : LocalClock {
    std::chrono::system_clock::time_point now() const override
    {
        std::tm tm = local_tm(std::chrono::system_clock::now());
        tm.tm_hour = 10;
        tm.tm_min = 0;
        tm.tm_sec = 0;
        tm.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&tm));
    }
};

} // namespace

class SpeechModelSetupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkDir> dir;
    QStringList logged;

    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SpeechModelSetup> setup;

    void make_setup()
    {
        settings = std::make_unique<SettingsManager>();
        window = std::make_unique<MainWindow>(*settings);
        setup = std::make_unique<SpeechModelSetup>(
            *window, *settings, [this] { settings->save(); },
            [this](const std::string& line) { logged << QString::fromStdString(line); });
    }

    SpeechModelDialog& dialog() { return setup->dialog(); }

    QString state_of_row(int row) { return part<QTableWidget>(dialog(), "model_table")->item(row, 1)->text(); }

private slots:
    void init()
    {
        dir = std::make_unique<TempWorkDir>();
        logged.clear();
    }
    void cleanup()
    {
        setup.reset();
        window.reset();
        settings.reset();
        dir.reset();
    }

    // An empty model folder is called unusable in the window before any
    // call; a folder of the operator's is copied in on a worker thread and
    // the state follows.
    void states_and_an_install_from_a_folder()
    {
        fs::create_directories(kVosk);
        make_setup();
        auto* line = part<QLabel>(window->operation(), "speech_model_label");
        QVERIFY2(line->text().contains("は使えません: ファイル am/final.mdl がありません"), qPrintable(line->text()));
        QTest::mouseClick(part<QPushButton>(window->operation(), "speech_model_button"), Qt::LeftButton);
        QVERIFY(dialog().isVisible());
        QCOMPARE(state_of_row(0), QString("使えません（ファイル am/final.mdl がありません）"));
        QCOMPARE(state_of_row(1), QString("なし"));
        QVERIFY(part<QLabel>(dialog(), "model_summary")->text().contains("使える音声認識モデルがありません"));

        vosk_shaped(dir->path() / "theirs" / "model");
        dialog().choose_path = [this](bool folder) {
            return folder ? QString::fromStdString((dir->path() / "theirs").string()) : QString();
        };
        part<QAction>(dialog(), "choose_folder_action")->trigger();
        QVERIFY(setup->busy());
        QVERIFY(!part<QPushButton>(dialog(), "model_download_button")->isEnabled());
        QVERIFY(wait_until([this] { return !part<QLabel>(dialog(), "model_outcome")->text().isEmpty(); }));
        QVERIFY2(part<QLabel>(dialog(), "model_outcome")->text().startsWith("✅ 音声認識モデル"),
                 qPrintable(part<QLabel>(dialog(), "model_outcome")->text()));
        QCOMPARE(state_of_row(0), QString("インストール済み"));
        QCOMPARE(part<QProgressBar>(dialog(), "model_progress")->value(), 1000);
        QVERIFY(line->text().startsWith("音声認識モデル: Vosk"));
        QVERIFY(part<QPushButton>(dialog(), "model_download_button")->isEnabled());
        QCOMPARE(names_in("."), QStringList({"theirs", QString::fromStdString(kVosk)}));
        QVERIFY(logged.last().startsWith("✅ "));
    }

    // A download shows its progress in MB and percent while the window
    // goes on; a cancel leaves nothing; a refusal says what to do.
    void download_progress_cancel_and_refusal()
    {
        const fs::path served = dir->path() / "hub" / speech::default_model().files.front().path;
        fs::create_directories(served.parent_path());
        TempWorkDir::write_file(served, std::string(2 * 1024 * 1024, 'z'));
        const fs::path work = dir->path() / "work";
        fs::create_directories(work);
        fs::current_path(work);
        ModelHub stalling(dir->path() / "hub", {"--stall-after", "1300000"});
        ModelHub refusing(dir->path() / "hub", {"--status", "403"});
        if (!stalling.running() || !refusing.running())
            QSKIP(stalling.why_not().c_str());
        make_setup();
        settings->set("model_source", stalling.address());
        setup->open();
        QTest::mouseClick(part<QPushButton>(dialog(), "model_download_button"), Qt::LeftButton);
        QVERIFY(setup->busy());
        auto* label = part<QLabel>(dialog(), "model_progress_label");
        QVERIFY2(wait_until([label] { return label->text().contains("1.2 MB / 47.4 MB (2%)"); }), qPrintable(label->text()));
        QVERIFY(part<QProgressBar>(dialog(), "model_progress")->value() > 0);
        // The window answers meanwhile.
        part<QLineEdit>(*window, "timeout_entry")->setText("42");
        QCOMPARE(part<QLineEdit>(*window, "timeout_entry")->text(), QString("42"));
        QTest::mouseClick(part<QPushButton>(dialog(), "model_cancel_button"), Qt::LeftButton);
        QVERIFY(wait_until([this] { return !setup->busy(); }));
        QVERIFY2(part<QLabel>(dialog(), "model_outcome")->text().contains("中止しました"),
                 qPrintable(part<QLabel>(dialog(), "model_outcome")->text()));
        // Only the program's own settings folder.
        QCOMPARE(names_in(".").join(","), QString("config"));

        settings->set("model_source", refusing.address());
        QTest::mouseClick(part<QPushButton>(dialog(), "model_download_button"), Qt::LeftButton);
        QVERIFY(wait_until([this] { return !setup->busy(); }));
        const QString outcome = part<QLabel>(dialog(), "model_outcome")->text();
        QVERIFY2(outcome.contains("HTTP 403") && outcome.contains(QString::fromUtf8(speech::model_catalog()[1].title.data(), static_cast<qsizetype>(speech::model_catalog()[1].title.size()))), qPrintable(outcome));
        QCOMPARE(names_in(".").join(","), QString("config"));
        QVERIFY(logged.last().startsWith("❌ 配布元がこのモデルの提供を断りました"));
    }

    // The check box turns the Start question back on, and saves it.
    void the_start_question_can_be_turned_back_on()
    {
        TempWorkDir::write_file(SettingsManager::file_path(), R"({"ask_speech_model": false})");
        make_setup();
        auto* ask = part<QCheckBox>(dialog(), "ask_speech_model_check");
        QVERIFY(!ask->isChecked());
        ask->click();
        const auto saved = SettingsManager::Json::parse(TempWorkDir::read_file(SettingsManager::file_path()));
        QCOMPARE(saved["ask_speech_model"].dump(), std::string("true"));
    }

    // The real question box: each button gives its choice; "do not ask
    // again" counts only with going on without the model.
    void the_start_question_offers_three_ways()
    {
        const struct {
            const char* button;
            SpeechModelAnswer::Choice choice;
            bool never_again;
        } cases[] = {
            {"download_button", SpeechModelAnswer::Choice::download, false},
            {"choose_button", SpeechModelAnswer::Choice::choose, false},
            {"without_speech_button", SpeechModelAnswer::Choice::without_speech, true},
            {"cancel_button", SpeechModelAnswer::Choice::cancel, false},
        };
        for (const auto& c : cases) {
            QStringList texts;
            ModalDriver driver([&](QWidget* modal) {
                auto* box = modal_as<QMessageBox>(modal);
                for (auto* button : box->buttons())
                    texts << button->text();
                box->checkBox()->setChecked(true);
                part<QPushButton>(*box, c.button)->click();
            });
            const SpeechModelAnswer answer = ask_speech_model_question(nullptr, "音声認識モデル", "text");
            QVERIFY(driver.seen);
            QCOMPARE(int(answer.choice), int(c.choice));
            QCOMPARE(answer.never_again, c.never_again);
            for (const char* offered : {"ダウンロード", "フォルダ/ZIPを選ぶ", "音声認識なしで続ける"})
                QVERIFY2(texts.contains(QString::fromUtf8(offered)), offered);
        }
    }

    // At Start, 「ダウンロード」 opens the dialog with the download under way
    // and starts no run; 「フォルダ/ZIPを選ぶ」 opens the dialog.
    void start_without_a_model_leads_to_the_dialog()
    {
        ModelHub refusing(dir->path(), {"--status", "403"});
        if (!refusing.running())
            QSKIP(refusing.why_not().c_str());
        TempWorkDir::write_file(SettingsManager::file_path(),
                                "{\"model_source\": \"" + refusing.address() + "\", \"end_time\": \"20:59\"}");
        SpeechModelAnswer::Choice choice = SpeechModelAnswer::Choice::download;
        QStringList questions;
        Controller::Engine engine;
        engine.clock = std::make_shared<MorningClock>();
        engine.model_loader = [](const fs::path& folder) -> std::shared_ptr<speech::Model> {
            throw speech::SpeechError("no model in " + folder.string());
        };
        Controller controller(
            Controller::Prompts{[](const QString&, const QString&) {}, [](const QString&, const QString&) { return false; },
                                [&](const QString&, const QString& text) {
                                    questions << text;
                                    return SpeechModelAnswer{choice, false};
                                },
                                {},
                                {}},
            std::move(engine));
        QVERIFY(controller.start_up());
        MainWindow& w = controller.window();
        w.set_show_message([](MessageKind, const QString&, const QString&) {});
        // Start asks about the model only once the accounts are in order.
        w.accounts().set_accounts({AccountRecord{"pbx-without-port", "201", "1001", "secret", "登録中"}});
        TempWorkDir::write_file("list.csv", "0311110001\n");
        w.choose_csv_file = [] { return QString("list.csv"); };
        QTest::mouseClick(part<QPushButton>(w, "csv_button"), Qt::LeftButton);
        for (auto c : {SpeechModelAnswer::Choice::download, SpeechModelAnswer::Choice::choose}) {
            choice = c;
            QTest::mouseClick(part<QPushButton>(w, "start_button"), Qt::LeftButton);
            QVERIFY(!questions.isEmpty());
            QVERIFY(!controller.run_active());
            SpeechModelDialog& d = controller.speech_model_setup().dialog();
            QVERIFY(d.isVisible());
            if (c == SpeechModelAnswer::Choice::download) {
                QVERIFY(wait_until([&] { return !controller.speech_model_setup().busy(); }));
                QVERIFY(part<QLabel>(d, "model_outcome")->text().contains("HTTP 403"));
            }
            d.close();
        }
        // The question says why there is no model and where it comes from.
        QVERIFY(questions[0].contains(QString::fromStdString("音声認識モデルがありません（フォルダ " + kVosk)));
        QVERIFY(questions[0].contains(QString::fromStdString(refusing.address())));
    }
};

BRENVIK_QTEST_MAIN(SpeechModelSetupTest)
#include "speech_model_setup_test.moc"
