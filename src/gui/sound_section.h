#pragma once

#include "gui/message_box.h"
#include "platform/sound_player.h"

#include <QFrame>

#include <filesystem>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QSpinBox;
class SettingsManager;

// The announcement and retention row of the options section: installs and
// plays sounds/announce.wav and sets for how many days recordings are kept.
// Its sound player also plays the recordings of the results section.
class SoundSection : public QFrame {
    Q_OBJECT
public:
    SoundSection(SettingsManager& settings, QWidget* parent = nullptr);

    void set_upload_enabled(bool enabled);
    // Plays a WAV file through the window's one player.
    void play(const std::filesystem::path& file);

    void upload_announce_wav();
    void play_announce_wav();
    void update_retention_badge();

    // Seams for the boxes and the file chooser, so tests need no person.
    ShowMessage show_message;
    std::function<QString()> choose_announce_file; // empty when cancelled
    std::unique_ptr<SoundPlayer> sound_player;

private:
    SettingsManager& settings;
    QLabel* sound_status_label = nullptr;
    QPushButton* sound_upload_button = nullptr;
    QPushButton* sound_play_button = nullptr;
    QSpinBox* retention_spin = nullptr;
    QLabel* retention_badge = nullptr;
};
