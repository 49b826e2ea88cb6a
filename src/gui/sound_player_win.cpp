#include "platform/sound_player.h"

#include <windows.h>
#include <mmsystem.h>

#include <iostream>
#include <string>

namespace {

class WindowsSoundPlayer : public SoundPlayer {
public:
    void play(const std::filesystem::path& file) override
    {
        // A new asynchronous PlaySound stops the sound still playing.
        if (!PlaySoundW(file.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT)) {
            const std::u8string name = file.u8string();
            std::cerr << "[SoundPlayer] PlaySound failed: " << std::string(name.begin(), name.end()) << std::endl;
        }
    }
};

} // namespace

std::unique_ptr<SoundPlayer> make_system_sound_player()
{
    return std::make_unique<WindowsSoundPlayer>();
}
