#include "engine/check/default_keywords.h"
#include "speech/voice_guidance.h"
#include "support/real_speech_model.h"
#include "support/spoken_audio.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::string detect(const std::string& file, std::string& voice_text)
{
    const speech::KeywordLists defaults{default_keywords::not_service, default_keywords::number_error,
                                        default_keywords::voicemail, nullptr};
    std::ostringstream trace;
    return speech::detect_voice_guidance(*real_speech::model(), &defaults, file, voice_text, trace);
}

} // namespace

TEST(RealSpeech, Smoke)
{
    SKIP_WITHOUT_REAL_SPEECH();
    TempWorkDir dir;
    const std::pair<const char*, const char*> texts[] = {
        {"おかけになった電話番号は現在使われておりません。番号をお確かめになっておかけ直しください。",
         "おかけになったでんわばんごうわ、げんざいつかわれておりません。ばんごうをおたしかめになって、おかけなおしください。"},
        {"お客様がおかけになった電話番号は、現在使われておりません。", "おきゃくさまがおかけになったでんわばんごうわ、げんざいつかわれておりません。"},
        {"おかけになった電話番号をお確かめください。", "おかけになったでんわばんごうを、おたしかめください。"},
        {"ただいま電話に出ることができません。発信音の後にメッセージをどうぞ。", "ただいま、でんわにでることができません。はっしんおんのあとに、めっせーじをどうぞ。"},
        {"おかけになった電話をお呼びしましたが、お出になりません。", "おかけになったでんわをおよびしましたが、おでになりません。"},
        {"もしもし", "もしもし"},
        {"はい、山田です。", "はい、やまだです。"},
        {"もしもし、はい。どちら様でしょうか。", "もしもし、はい。どちらさまでしょうか。"},
    };
    for (const auto& [text, kana] : texts) {
    for (const auto& voice : spoken::voices()) {
        for (bool noisy : {false, true}) {
            spoken::speak(voice.espeak ? kana : text, voice, noisy, "a.wav");
            std::string heard;
            const std::string label = detect("a.wav", heard);
            std::cout << text << " | " << voice.name << (noisy ? " noisy" : "") << " | " << heard << " | " << label << std::endl;
        }
    }
    }
}
