#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Plays a WAV file on the default sound device without waiting for it.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Starts `file` from its beginning, cutting off whatever this player
    // still plays, and returns at once. When it cannot start (no sound
    // device, a file it cannot read) nothing plays and the reason comes
    // back, in Japanese for the operator; a device error once playing goes
    // to standard error.
    virtual std::optional<std::string> play(const std::filesystem::path& file) = 0;
};

// The operator's text for a file no player can read, with the reader's `why`.
std::string unreadable_sound_file(const std::string& why);

// The platform's player: PlaySound on Windows, Qt Multimedia elsewhere
// (which needs the application object to exist and runs on its thread).
std::unique_ptr<SoundPlayer> make_system_sound_player();
