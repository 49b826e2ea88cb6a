/*
 * Puts the reader's reason in parentheses after a fixed Japanese sentence.
 */
#include "platform/sound_player.h"

std::string unreadable_sound_file(const std::string& why)
{
    return "音声ファイルとして読み込めません（" + why + "）";
}
