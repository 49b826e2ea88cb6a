#include "platform/sound_player.h"
#include "support/temp_work_dir.h"
#include "support/wav_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

// Machines without a sound device (CI, a server) must neither crash nor
// hang; replaying, bad files and destruction mid-play are the risky paths.
TEST(SoundPlayer, PlaysReplaysAndFailsQuietlyWithoutBlocking)
{
    TempWorkDir dir;
    int argc = 1;
    char name[] = "sound_player_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    TempWorkDir::write_file("announce.wav", make_wav_bytes({.frames = 1600}));
    TempWorkDir::write_file("text.wav", "not audio");

    auto player = make_system_sound_player();
    // The operator is told why; whether announce.wav plays depends on the machine.
    for (const char* unreadable : {"missing.wav", "text.wav"}) {
        const std::optional<std::string> why = player->play(unreadable);
        ASSERT_TRUE(why) << unreadable;
        EXPECT_NE(why->find("音声ファイルとして読み込めません"), std::string::npos) << *why;
    }
    player->play("announce.wav");
    player->play("announce.wav");   // restarts
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    player->play("announce.wav");
    player.reset();                 // destroyed while it may still play
    SUCCEED();
}
