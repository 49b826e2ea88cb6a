#include "platform/sound_player.h"

#include <windows.h>
#include <mmsystem.h>

#include <string>

namespace {

class WindowsSoundPlayer : public SoundPlayer {
public:
    std::optional<std::string> play(const std::filesystem::path& file) override
    {
        // A new asynchronous PlaySound stops the sound still playing. It
        // tells no reason: a missing device and a bad file fail alike.
        if (!PlaySoundW(file.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT))
            return "サウンドデバイスがないか、再生できない形式のファイルです";
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<SoundPlayer> make_system_sound_player()
{
    return std::make_unique<WindowsSoundPlayer>();
}
