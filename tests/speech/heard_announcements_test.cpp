// The real speech model over spoken Japanese as a telephone line carries
// it, matched against the default keyword lists: the table of what the
// network and voicemail say, and what people answering say.

#include "data/settings.h"
#include "engine/check/default_keywords.h"
#include "speech/voice_guidance.h"
#include "support/real_speech_model.h"
#include "support/spoken_audio.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

struct Spoken {
    const char* name;
    const char* text;       // for Open JTalk
    const char* kana;       // for espeak-ng, which reads no kanji
    const char* label;      // the class it belongs to
};

const Spoken kSpoken[] = {
    {"NotInService", "おかけになった電話番号は現在使われておりません。番号をお確かめになっておかけ直しください。",
     "おかけになったでんわばんごうわ、げんざいつかわれておりません。ばんごうをおたしかめになって、おかけなおしください。",
     "NOT_IN_SERVICE"},
    {"NotInServiceCustomer", "お客様がおかけになった電話番号は、現在使われておりません。",
     "おきゃくさまがおかけになったでんわばんごうわ、げんざいつかわれておりません。", "NOT_IN_SERVICE"},
    {"CheckTheNumber", "おかけになった電話番号をお確かめください。", "おかけになったでんわばんごうを、おたしかめください。",
     "NUMBER_ERROR"},
    {"Voicemail", "ただいま電話に出ることができません。発信音の後にメッセージをどうぞ。",
     "ただいま、でんわにでることができません。はっしんおんのあとに、めっせーじをどうぞ。", "VOICEMAIL"},
    {"VoicemailName", "山田です。ただいま電話に出ることができません。", "やまだです。ただいま、でんわにでることができません。",
     "VOICEMAIL"},
    {"NumberChanged", "おかけになった電話番号は、変更になっております。", "おかけになったでんわばんごうわ、へんこうになっております。",
     "NUMBER_CHANGED"},
    {"OutOfReach", "おかけになった電話は、電波の届かない場所にあるか、電源が入っていないため、かかりません。",
     "おかけになったでんわわ、でんぱのとどかないばしょにあるか、でんげんがはいっていないため、かかりません。",
     "OUT_OF_REACH"},
    {"Refused", "おかけになった電話は、お客様のご希望によりおつなぎできません。",
     "おかけになったでんわわ、おきゃくさまのごきぼうにより、おつなぎできません。", "REFUSED"},
    {"Congestion", "ただいま大変混み合っております。しばらくたってから、おかけ直しください。",
     "ただいま、たいへんこみあっております。しばらくたってから、おかけなおしください。", "CONGESTION"},
    {"PersonHello", "もしもし", "もしもし", "PERSON"},
    {"PersonYamada", "はい、山田です。", "はい、やまだです。", "PERSON"},
    {"PersonWhoIsIt", "もしもし、はい。どちら様でしょうか。", "もしもし、はい。どちらさまでしょうか。", "PERSON"},
};

// One program run per voice: the model loads once for all its cases.
class HeardAnnouncement : public testing::TestWithParam<std::size_t> {};

// Open JTalk on a clean line hits its class; people hit their own; and no
// recording, however badly heard (espeak-ng's Japanese, line noise), hits
// another class than its own. The [HEARD] lines are the table of
// transcripts.
TEST_P(HeardAnnouncement, DefaultKeywordsHitItsClassAndNoOther)
{
    SKIP_WITHOUT_REAL_SPEECH();
    const spoken::Voice& voice = spoken::voices().at(GetParam());
    TempWorkDir dir;
    // Every class's default list, as a settings file without any gives.
    const SettingsManager settings;
    const speech::KeywordLists defaults = keyword_lists(settings);
    for (const Spoken& said : kSpoken) {
        for (const bool noisy : {false, true}) {
            const std::string name = std::string(said.name) + "_" + voice.name + (noisy ? "_noisy" : "");
            SCOPED_TRACE(name);
            spoken::speak(voice.espeak ? said.kana : said.text, voice, noisy, "line.wav");
            std::string heard;
            std::ostringstream trace;
            const std::string label(
                speech::label_of(speech::detect_voice_guidance(*real_speech::model(), &defaults, "line.wav", heard, trace)));
            std::cout << "[HEARD] " << name << " | " << heard << " | " << label << std::endl;

            // A person's words decide nothing before an answer: an
            // announcement heard as one is heard as none.
            const std::string own = said.label;
            if (!voice.espeak && !noisy)
                EXPECT_EQ(label, own) << heard;
            else
                EXPECT_TRUE(label == own || label == "UNKNOWN" || label == "PERSON") << label << ": " << heard;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealSpeech, HeardAnnouncement, testing::Range<std::size_t>(0, spoken::voices().size()),
                         [](const auto& info) { return spoken::voices().at(info.param).name; });

} // namespace
