#include "support/qt_test_main.h"
#include "gui/sound_section.h"
#include "gui/window_parts.h"
#include "data/settings.h"
#include "support/temp_work_dir.h"
#include "support/wav_writer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Box {
    MessageKind kind;
    QString title;
    QString text;
};

// Holds references, not copies, so a test can set play_failure after the window has taken over the
// player.
class FakePlayer : public SoundPlayer {
public:
    explicit FakePlayer(std::vector<fs::path>& played, std::optional<std::string>& failure)
        : played(played), failure(failure)
    {
    }
    std::optional<std::string> play(const fs::path& file) override
    {
        // A refused file is left out, so the list holds just what would have been heard.
        if (!failure)
            played.push_back(file);
        return failure;
    }
    std::vector<fs::path>& played;
    std::optional<std::string>& failure;   // why it cannot play, when set
};

// A window whose boxes, file chooser and player are recorded, not shown.
struct Harness {
    // Must stay above window: members are built in the order they are declared, and window is
    // built from settings.
    SettingsManager settings;
    SoundSection window{settings};
    std::vector<Box> boxes;
    std::vector<fs::path> played;
    std::optional<std::string> play_failure;
    // Read at the moment the chooser is called, so a test can change it between uploads. Empty
    // stands for a cancelled chooser.
    QString chosen;

    Harness()
    {
        // The hooks capture this, so they hold only as long as the Harness stays where it was
        // built.
        window.show_message = [this](MessageKind kind, const QString& title, const QString& text) {
            boxes.push_back({kind, title, text});
        };
        window.choose_announce_file = [this] { return chosen; };
        window.sound_player = std::make_unique<FakePlayer>(played, play_failure);
    }
};

// Relative, so it is resolved at each use and one constant serves every test's own directory.
const fs::path announce = fs::path("sounds") / "announce.wav";

QColor text_colour(QLabel* label)
{
    // A colour from a style sheet reaches the palette when the widget is polished, which Qt
    // otherwise puts off until it is first shown. These windows are never shown, so without this
    // call the default colour could come back.
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot it is named after. The moc file is included at the end because the class is
// declared in a .cpp file.
class SoundControlsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. Fusion comes with Qt, so the widgets do not depend on the
    // platform's native style.
    void initTestCase() { QApplication::setStyle("Fusion"); }

    void statusShowsTheInstalledAnnouncement_data()
    {
        QTest::addColumn<int>("rate");     // 0: no file
        QTest::addColumn<QString>("status");
        QTest::newRow("none") << 0 << " 音声ファイル未設定 (sounds/announce.wav がありません)";
        // The test writes rate * 3 frames: 48000 frames at 16000 Hz last 3.0 seconds.
        QTest::newRow("valid") << 16000 << " 選択中: announce.wav [ 再生時間: 3.0 秒 ]";
        // This file also lasts 3 seconds (24000 frames at 8000 Hz), yet the label gives the format
        // error in place of the time.
        QTest::newRow("wrong rate") << 8000 << " 選択中: announce.wav [ 形式エラー: システム最適化形式ではありません ]";
    }

    void statusShowsTheInstalledAnnouncement()
    {
        QFETCH(int, rate);
        QFETCH(QString, status);
        TempWorkDir dir;
        if (rate)
            TempWorkDir::write_file(announce, make_wav_bytes({.rate = static_cast<std::uint32_t>(rate),
                                                              .frames = static_cast<std::uint32_t>(rate * 3)}));
        // Built after the file is written: the label is read at once, with no call in between that
        // could refresh it.
        Harness h;
        QCOMPARE(part<QLabel>(h.window, "sound_status_label")->text(), status);

        // Playing runs no check: whatever is installed plays.
        QTest::mouseClick(part<QPushButton>(h.window, "sound_play_button"), Qt::LeftButton);
        if (rate) {
            QCOMPARE(h.played, std::vector<fs::path>{announce});
            QVERIFY(h.boxes.empty());
        } else {
            // play_failure is not set, so any call to the player would have left an entry. The
            // empty list shows that the section gave its warning without asking the player.
            QVERIFY(h.played.empty());
            QCOMPARE(h.boxes.size(), 1u);
            QCOMPARE(h.boxes[0].kind, MessageKind::warning);
            QCOMPARE(h.boxes[0].title, QString("再生エラー"));
            QCOMPARE(h.boxes[0].text, QString("再生する音声ファイル（sounds/announce.wav）がありません。"));
        }
    }

    // A recording or the announcement that cannot play (a machine without
    // a sound device): a box names the file and says why.
    void aFileThatCannotPlayIsNamedInABox()
    {
        TempWorkDir dir;
        Harness h;
        h.play_failure = "音声の出力先（サウンドデバイス）がありません";
        // No such recording is written here. The reason in the box is the player's own answer,
        // passed on word for word.
        h.window.play(fs::path("recordings") / "0311110001_1.wav");
        QCOMPARE(h.boxes.size(), size_t(1));
        QCOMPARE(h.boxes[0].kind, MessageKind::warning);
        QCOMPARE(h.boxes[0].title, QString("再生エラー"));
        // The window is given a relative path but shows the absolute one, so the operator can find
        // the file.
        const fs::path shown = fs::absolute(fs::path("recordings") / "0311110001_1.wav");
        QCOMPARE(h.boxes[0].text, QString::fromStdString("音声ファイルを再生できません。\n\nファイル: " + shown.string() +
                                                         "\n理由: 音声の出力先（サウンドデバイス）がありません"));
    }

    void refusedFilesShowTheirBoxAndCopyNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString format = "音声フォーマットエラー";
        // A row names only the fields that differ from WavSpec's defaults. The defaults are
        // themselves an accepted format, as the valid file further down sets nothing but its
        // frames.
        auto wav = [](WavSpec format) { return QByteArray::fromStdString(make_wav_bytes(format)); };
        // Channels, rate and bits are all wrong here, and the stereo text is expected: the channel
        // count is judged before the other two.
        QTest::newRow("stereo, 8 bit, 22050 Hz")
            << wav({.channels = 2, .rate = 22050, .bits = 8}) << format
            << "ステレオ（2チャンネル）の音声ファイルは選択できません。\n\n【対応形式】\n・サンプリング周波数: 16000 Hz\n"
               "・量子化ビット数: 16 bit\n・チャンネル数: 1 ch (モノラル)\n\n"
               "音声編集ソフト等で『モノラル』に変換したWAVファイルをご用意ください。";
        QTest::newRow("24 bit")
            << wav({.bits = 24}) << format
            << "24bit や 32bit など、量子化ビット数が異なるWAVファイルは選択できません。\n\n【対応形式】\n"
               "・サンプリング周波数: 16000 Hz\n・量子化ビット数: 16 bit \u26A0\uFE0F\n・チャンネル数: 1 ch (モノラル)\n\n"
               "非圧縮の『リニアPCM (16bit)』形式に変換したWAVファイルをご用意ください。";
        QTest::newRow("44100 Hz")
            << wav({.rate = 44100}) << format
            << "サンプリング周波数が 16000 Hz ではないWAVファイルは選択できません。\n\n【対応形式】\n"
               "・サンプリング周波数: 16000 Hz \u26A0\uFE0F\n・量子化ビット数: 16 bit\n・チャンネル数: 1 ch (モノラル)\n\n"
               "PJSIPとVoskの認識精度を最大化するため、周波数を『16000Hz』に変換してください。";
        // 32 bits would also fail the bit depth check, but the parse error is expected, so the
        // sample format is judged first.
        QTest::newRow("float") << wav({.format_tag = 3, .bits = 32}) << "ファイル解析エラー"
                               << "WAVファイルの破損、または対応していない特殊な圧縮形式（MP3の拡張子偽装など）です。\n\n"
                                  "非圧縮の標準的なWAVファイル（リニアPCM形式）を選択してください。";
    }

    void refusedFilesShowTheirBoxAndCopyNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QString, text);
        TempWorkDir dir;
        Harness h;
        TempWorkDir::write_file("chosen.wav", bytes.toStdString());
        h.chosen = QString::fromStdString((dir.path() / "chosen.wav").string());
        // Taken before the click, to show at the end that a refusal leaves the label alone.
        const QString status = part<QLabel>(h.window, "sound_status_label")->text();

        QTest::mouseClick(part<QPushButton>(h.window, "sound_upload_button"), Qt::LeftButton);

        QCOMPARE(h.boxes.size(), 1u);
        QCOMPARE(h.boxes[0].kind, MessageKind::error);
        QCOMPARE(h.boxes[0].title, title);
        QCOMPARE(h.boxes[0].text, text);
        // Not even the target directory may be created for a refused file.
        QVERIFY(!fs::exists("sounds"));
        QCOMPARE(part<QLabel>(h.window, "sound_status_label")->text(), status);
    }

    void validFileIsInstalledWithItsTimeAndPermissions()
    {
        TempWorkDir dir;
        Harness h;
        // UTF-8 spelled out: Windows reads a plain narrow name in its own code page.
        const fs::path source = dir.path() / "in" / u8"ようこそ.wav";
        TempWorkDir::write_file(source, make_wav_bytes({.frames = 4000}));   // 0.25 s
        // Whole seconds: Windows keeps file times to 100 ns.
        const auto stamp = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - 72h);
        // Set after the content, as writing would renew the time. The stamp lies three days back,
        // so a copy carrying the current time fails the comparison below.
        fs::last_write_time(source, stamp);
        fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                        fs::perm_options::replace);

        h.chosen.clear();   // cancelled chooser: nothing happens
        h.window.upload_announce_wav();
        QVERIFY(h.boxes.empty());

        // Goes through UTF-16, since string() would use the narrow code page on Windows and could
        // lose the Japanese name.
        h.chosen = QString::fromStdU16String(source.u16string());
        h.window.upload_announce_wav();
        QCOMPARE(TempWorkDir::read_file(announce), TempWorkDir::read_file(source));
        QVERIFY(fs::last_write_time(announce) == stamp);
        // Compared with what the source reports, not with the bits asked for above, since not
        // every platform stores all of them.
        QCOMPARE(fs::status(announce).permissions(), fs::status(source).permissions());
        // The label shows its symbols plain.
        QCOMPARE(part<QLabel>(h.window, "sound_status_label")->text(), QString(" アップロード完了: ようこそ.wav \u2192 [ 再生時間: 0.2 秒 ]"));
        QCOMPARE(h.boxes.size(), 1u);
        QCOMPARE(h.boxes[0].kind, MessageKind::information);
        QCOMPARE(h.boxes[0].title, QString("成功"));
        // 4000 frames / 16000 Hz = 0.25 s, a tie at one decimal that is expected as 0.2, not 0.3.
        QCOMPARE(h.boxes[0].text, QString("システム最適化音声（16000Hz/16bit/モノラル）を確認しました！\n\n"
                                          "音声ガイダンスを新しく更新しました。\n\nファイル名: ようこそ.wav\n再生時間: 0.2 秒"));

        // The installed file itself cannot be copied onto itself.
        h.boxes.clear();
        const QString status = part<QLabel>(h.window, "sound_status_label")->text();
        h.chosen = QString::fromStdString(fs::absolute(announce).string());
        // The installed file has a valid format, so it passes the checks and fails only at the
        // copy.
        h.window.upload_announce_wav();
        QCOMPARE(h.boxes.size(), 1u);
        QCOMPARE(h.boxes[0].title, QString("コピー失敗"));
        // Only the start is fixed; what follows the line break is left open.
        QVERIFY(h.boxes[0].text.startsWith("ファイルの保存中にエラーが発生しました:\n"));
        // The failed copy must not have emptied or changed the announcement.
        QCOMPARE(TempWorkDir::read_file(announce), TempWorkDir::read_file(source));
        QCOMPARE(part<QLabel>(h.window, "sound_status_label")->text(), status);
    }

    void retentionStepsUpdateTheBadgeAndTheStore()
    {
        TempWorkDir dir;
        Harness h;
        // As text: Qt Test cannot print a JSON value on every system.
        auto stored = [] { return SettingsManager().get("retention_days").dump(); };
        // With no settings file, the period is 7 days.
        QCOMPARE(part<QSpinBox>(h.window, "retention_spin")->value(), 7);
        // The constructor leaves the badge empty; it is filled only once events are processed.
        QCOMPARE(part<QLabel>(h.window, "retention_badge")->text(), QString());

        // Once the main loop runs, the start-up timer shows and stores the value.
        QTRY_COMPARE(part<QLabel>(h.window, "retention_badge")->text(), QString("[ 7日間で自動消去 ]"));
        QCOMPARE(text_colour(part<QLabel>(h.window, "retention_badge")), QColor("#E53E3E"));
        // stored() loads a new SettingsManager each time, so it sees what was saved and not what
        // h.settings holds in memory.
        QCOMPARE(stored(), std::string("7"));

        // 7 - 7 = 0, and 0 means keep forever, with its own text and colour. The step takes effect
        // at once, without waiting for the event loop.
        part<QSpinBox>(h.window, "retention_spin")->stepBy(-7);
        QCOMPARE(part<QLabel>(h.window, "retention_badge")->text(), QString("[ 無期限保存 ]"));
        QCOMPARE(text_colour(part<QLabel>(h.window, "retention_badge")), QColor("#319795"));
        QCOMPARE(stored(), std::string("0"));
        part<QSpinBox>(h.window, "retention_spin")->setFocus();
        QTest::keyClick(part<QSpinBox>(h.window, "retention_spin"), Qt::Key_Down);   // not below 0
        QCOMPARE(part<QSpinBox>(h.window, "retention_spin")->value(), 0);

        // Typing alone changes nothing; the next step starts from the typed number.
        QLineEdit* text = part<QSpinBox>(h.window, "retention_spin")->findChild<QLineEdit*>();
        // Typed digits replace the selection; otherwise 30 would be added to the 0 already there.
        text->selectAll();
        QTest::keyClicks(part<QSpinBox>(h.window, "retention_spin"), "30");
        QCOMPARE(part<QLabel>(h.window, "retention_badge")->text(), QString("[ 無期限保存 ]"));
        QCOMPARE(stored(), std::string("0"));
        // 30 + 1 = 31. A step from the last stored value would have given 0 + 1 = 1.
        QTest::keyClick(part<QSpinBox>(h.window, "retention_spin"), Qt::Key_Up);
        QCOMPARE(part<QLabel>(h.window, "retention_badge")->text(), QString("[ 31日間で自動消去 ]"));
        QCOMPARE(stored(), std::string("31"));
    }

    void storedPeriodIsShownAsItIs()
    {
        TempWorkDir dir;
        {
            // Saved by a manager of its own, gone before the Harness is built, so the window can
            // get the text only from the store.
            SettingsManager seed;
            seed.set("retention_days", "two");
            seed.save();
        }
        Harness h;
        // Compares the text, as value() is an int and cannot carry "two".
        QCOMPARE(part<QSpinBox>(h.window, "retention_spin")->text(), QString("two"));
        h.window.update_retention_badge();   // not a whole number: badge and store stay
        // Still empty because no events were processed: the start-up timer has not fired, and the
        // direct call above wrote nothing.
        QCOMPARE(part<QLabel>(h.window, "retention_badge")->text(), QString());
        QCOMPARE(SettingsManager().get("retention_days").dump(), SettingsManager::Json("two").dump());
    }
};

BRENVIK_QTEST_MAIN(SoundControlsTest)
#include "sound_controls_test.moc"
