#include "platform/sound_player.h"
#include "platform/wav_info.h"

#include <windows.h>
#include <mmsystem.h>

#include <string>

namespace {

class WindowsSoundPlayer : public SoundPlayer {
public:
    std::optional<std::string> play(const std::filesystem::path& file) override
    {
        // PlaySound opens the file only once it plays, and tells no reason:
        // the file is read here first, as the other systems' player does.
        WavInfo info;
        std::string error;
        if (!read_wav_info(file, info, error))
            return unreadable_sound_file(error);
        // A new asynchronous PlaySound stops the sound still playing.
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
