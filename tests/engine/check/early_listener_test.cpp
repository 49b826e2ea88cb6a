#include "engine/check/early_listener.h"

#include "data/settings.h"
#include "engine/check/default_keywords.h"
#include "support/temp_work_dir.h"
#include "support/test_speech_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using speech::AnnouncementClass;
using Utterances = std::vector<TestSpeechModel::Utterance>;

// A tone at the line's rate, loud enough for the test model to hear.
std::vector<int16_t> sound(double seconds)
{
    std::vector<int16_t> out(static_cast<std::size_t>(seconds * EarlyListener::rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / EarlyListener::rate));
    return out;
}

struct Heard {
    AnnouncementClass decided = AnnouncementClass::none;
    double at = -1.0;   // seconds of the line when it decided
};

// `audio` fed in 200 ms steps, each at the time it would come; then
// `quiet` more seconds in which the far end sends nothing.
Heard hear(const Utterances& utterances, const std::vector<int16_t>& audio, double quiet = 0.0)
{
    TempWorkDir dir;
    const SettingsManager settings;   // every class's default list
    TestSpeechModel model(utterances);
    EarlyListener listener(model, keyword_lists(settings));
    const std::size_t step = EarlyListener::rate / 5;
    Heard heard;
    double elapsed = 0.0;
    for (std::size_t at = 0; at < audio.size(); at += step) {
        const std::size_t n = std::min(step, audio.size() - at);
        elapsed = static_cast<double>(at + n) / EarlyListener::rate;
        if ((heard.decided = listener.hear(audio.data() + at, n, elapsed)) != AnnouncementClass::none) {
            heard.at = elapsed;
            return heard;
        }
    }
    for (double t = 0.2; t <= quiet + 1e-9; t += 0.2) {
        if ((heard.decided = listener.hear(nullptr, 0, elapsed + t)) != AnnouncementClass::none) {
            heard.at = elapsed + t;
            return heard;
        }
    }
    return heard;
}

// What decides a call while its early media plays, and what never does.
TEST(EarlyListener, DecidesOnSettledWordsOfTheNetworksClassesOnly)
{
    const struct {
        const char* name;
        Utterances utterances;   // settled after so many seconds of audio
        double sound_seconds;
        double quiet_seconds;
        AnnouncementClass decided;
        double at_least, at_most;   // when, in seconds of the line
    } cases[] = {
        {"a settled utterance that names a class",
         {{1.0, "おかけになった電話は、"}, {2.0, "電源が入っていないためかかりません"}}, 4.0, 0.0,
         AnnouncementClass::out_of_reach, 2.0, 2.3},
        {"a shared prefix decides nothing", {{1.0, "おかけになった電話番号は"}, {-1.0, "現在使われておりません"}}, 6.0,
         0.0, AnnouncementClass::none, 0, 0},
        {"words not yet settled decide nothing", {{-1.0, "現在使われておりません"}}, 6.0, 0.0,
         AnnouncementClass::none, 0, 0},
        {"a person's words never end a call", {{0.5, "もしもし、どちら様でしょうか"}}, 2.0, 0.0,
         AnnouncementClass::none, 0, 0},
        {"congestion ends it too, for the path to be tried again", {{1.0, "ただいま大変混み合っております"}}, 2.0, 0.0,
         AnnouncementClass::congestion, 1.0, 1.3},
        // The far end stopped sending after 1 s: the time that passes is
        // heard as the pause that finishes the utterance.
        {"a far end gone quiet is heard as silence", {{2.0, "この番号は現在使われておりません"}}, 1.0, 2.0,
         AnnouncementClass::not_in_service, 2.2, 2.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Heard heard = hear(c.utterances, sound(c.sound_seconds), c.quiet_seconds);
        EXPECT_EQ(heard.decided, c.decided);
        if (c.decided != AnnouncementClass::none) {
            EXPECT_GE(heard.at, c.at_least);
            EXPECT_LE(heard.at, c.at_most);
        }
    }
}

} // namespace
