#pragma once

#include <filesystem>
#include <memory>

// Plays a WAV file on the default sound device without waiting for it.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Starts `file` from its beginning, cutting off whatever this player
    // still plays, and returns at once. A failure is not the operator's
    // concern: it goes to standard error and nothing plays.
    virtual void play(const std::filesystem::path& file) = 0;
};

// The platform's player: PlaySound on Windows, Qt Multimedia elsewhere
// (which needs the application object to exist and runs on its thread).
std::unique_ptr<SoundPlayer> make_system_sound_player();
