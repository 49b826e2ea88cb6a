#include "support/qt_test_main.h"
#include "app/controller.h"
#include "data/settings.h"
#include "engine/campaign/recording_cleanup.h"
#include "support/temp_work_dir.h"

#include <QtTest>

#include <set>
#include <sstream>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Whole seconds, so a file dated exactly at the boundary keeps that time even where the file
// system drops fractions.
const Clock::time_point now = std::chrono::floor<std::chrono::seconds>(Clock::now());

void make_recording(const fs::path& file, Clock::time_point modified)
{
    fs::create_directories(file.parent_path());
    TempWorkDir::write_file(file, "RIFF");
    // Must follow the write, which would set the modification time back to the present.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(modified));
}

// Folders are listed as entries of their own, and generic_string gives "sub/old.wav" with a
// forward slash on every platform.
std::set<std::string> names_in(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.insert(entry.path().lexically_relative(dir).generic_string());
    return names;
}

std::string folder()
{
    return fs::absolute("recordings").string();
}

// The two lines that open the trace in every expected outcome, even when the folder is missing or
// the value is no number.
std::string head(const std::string& days)
{
    return "[容量安全弁診断] 現在のログ保持設定: " + days + " 日\n[容量安全弁診断] 探索対象フォルダ: " + folder() + "\n";
}

} // namespace

class RecordingCleanupTest : public QObject {
    Q_OBJECT

private slots:
    void deletesOnlyRecordingsOlderThanTheBoundary()
    {
        TempWorkDir dir;
        // Exactly 7 days old is kept; one second more is deleted.
        const auto boundary = now - 24h * 7;
        make_recording("recordings/at_boundary.wav", boundary);
        make_recording("recordings/second_older.wav", boundary - 1s);
        make_recording("recordings/UPPER.WAV", boundary - 1s);
        make_recording("recordings/Mixed.Wav", boundary - 48h);
        make_recording("recordings/notes.txt", boundary - 48h);
        make_recording("recordings/call.wav.txt", boundary - 48h);
        make_recording("recordings/sub/old.wav", boundary - 48h);
        make_recording("recordings/locked.wav", boundary - 48h);
        // A folder whose name ends in .wav must survive, like the old file inside "sub": only
        // files directly in the folder go.
        fs::create_directory("recordings/folder.wav");
        // MinGW's library cannot date a folder; it then counts as new there.
        std::error_code undated;
        fs::last_write_time("recordings/folder.wav", std::chrono::file_clock::from_sys(boundary - 48h), undated);

        std::ostringstream trace;
        RecordingCleanupHooks hooks;
        hooks.trace = &trace;
        // One file refuses deletion while the others are really removed, so the test shows that a
        // failure is traced and the rest still go: second_older.wav, UPPER.WAV and Mixed.Wav make
        // the count of 3.
        hooks.remove_file = [](const fs::path& file) {
            if (file.filename() == "locked.wav")
                throw fs::filesystem_error("remove", file, std::make_error_code(std::errc::device_or_resource_busy));
            fs::remove(file);
        };
        clean_old_recordings(Json(), now, hooks);   // no stored value: 7 days

        QCOMPARE(names_in("recordings"), (std::set<std::string>{"at_boundary.wav", "notes.txt", "call.wav.txt",
                                                                "sub", "sub/old.wav", "locked.wav", "folder.wav"}));
        // The wording of this message depends on the standard library, so it is built here instead
        // of written out.
        const std::string busy = std::make_error_code(std::errc::device_or_resource_busy).message();
        QCOMPARE(trace.str(), head("7") + "[容量安全弁エラー] ファイル削除失敗(locked.wav): " + busy + "\n" +
                                  "[容量安全弁] 7日以上前の古い録音ファイルを 3 件 クリーニングしました。\n");
    }

    void tracesEachOutcome_data()
    {
        QTest::addColumn<QString>("days");      // JSON of the stored value
        QTest::addColumn<bool>("folder_exists");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("last_line");
        QTest::addColumn<bool>("deleted");

        const QString nothing = "[容量安全弁] 削除対象の古い録音ファイルはありませんでした。";
        const QString skip = "[容量安全弁] 設定が0日のため、無期限保存ルートとしてクリーニングをスキップしました。";
        const QString missing = "MISSING";   // the folder is only known inside the temp directory
        // The file is 3 days old in every row that has a folder, so a period of 2 days deletes it
        // and 30 days keeps it.
        QTest::newRow("2 days") << "2" << true << "2" << "[容量安全弁] 2日以上前の古い録音ファイルを 1 件 クリーニングしました。" << true;
        QTest::newRow("30 days, nothing old") << "30" << true << "30" << nothing << false;
        QTest::newRow("0 keeps everything") << "0" << true << "0" << skip << false;
        QTest::newRow("missing folder wins over 0") << "0" << false << "0" << missing << false;
        QTest::newRow("missing folder") << "null" << false << "7" << missing << false;
        // A negative period adds no line after the head and deletes nothing.
        QTest::newRow("negative") << "-1" << true << "-1" << "" << false;
        QTest::newRow("not a number") << "\"abc\"" << true << "abc"
                                      << "[容量安全弁警告] 自動クリーニング中にエラー: retention_days is not a number: \"abc\"" << false;
    }

    void tracesEachOutcome()
    {
        QFETCH(QString, days);
        QFETCH(bool, folder_exists);
        QFETCH(QString, shown);
        QFETCH(QString, last_line);
        QFETCH(bool, deleted);
        TempWorkDir dir;
        if (folder_exists)
            make_recording("recordings/old.wav", now - 24h * 3);

        std::ostringstream trace;
        // With an empty remove_file the cleaning must still delete by itself, as the "2 days" row
        // expects.
        clean_old_recordings(Json::parse(days.toStdString()), now, {.trace = &trace, .remove_file = {}});

        if (last_line == "MISSING")
            last_line = QString::fromStdString("[容量安全弁警告] フォルダが見つかりません: " + folder());
        // An empty last_line means no further line at all, not a blank one.
        const std::string tail = last_line.isEmpty() ? "" : last_line.toStdString() + "\n";
        QCOMPARE(trace.str(), head(shown.toStdString()) + tail);
        if (folder_exists)
            QCOMPARE(fs::exists("recordings/old.wav"), !deleted);
        else
            QVERIFY(!fs::exists("recordings"));
    }

    void startUpCleansWithTheStoredPeriod()
    {
        TempWorkDir dir;
        {
            SettingsManager seed;
            seed.set("retention_days", 2);
            seed.save();
        }
        const auto real_now = Clock::now();
        make_recording("recordings/old.wav", real_now - 24h * 2 - 1h);
        make_recording("recordings/new.wav", real_now - 24h * 2 + 1h);
        Controller controller(Controller::Prompts{[](const QString&, const QString&) {},
                                                  [](const QString&, const QString&) { return true; },
                                                  {}, {}, {}});
        QVERIFY(controller.start_up());
        QCOMPARE(names_in("recordings"), std::set<std::string>{"new.wav"});
    }
};

BRENVIK_QTEST_MAIN(RecordingCleanupTest)
#include "recording_cleanup_test.moc"
