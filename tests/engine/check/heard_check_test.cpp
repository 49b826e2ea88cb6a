// Checks with the real speech model through the real path: a SIPp far end
// plays spoken Japanese in G.711 at 8 kHz, as early media or after
// answering; the check records it, brings it up to the recogniser's rate,
// transcribes it and matches the default keyword lists.

#include "support/audio_fixture.h"
#include "support/real_speech_model.h"
#include "support/sipp_peer.h"
#include "support/spoken_audio.h"
#include "support/temp_work_dir.h"
#include "support/test_endpoint.h"
#include "support/test_line.h"

#include "data/settings.h"
#include "engine/check/sip_checker.h"
#include "platform/wav_info.h"
#include "speech/speech_model.h"
#include "voip/account.h"
#include "voip/endpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct HeardCase {
    const char* name;
    std::string scenario;   // early_media.xml (183) or pcma.xml (answered)
    std::string text;       // what the far end says
    std::size_t voice;      // index in spoken::voices()
    bool noisy;
    // Expected.
    std::string status;
    std::string voice_field;
    std::string reason = "";
    bool early_decision = true;   // the settings' early_decision
    // The recording's length in seconds lies within these: an early
    // decision ends the call before the early-media limit (the far end
    // plays its words once, then sends nothing).
    double recorded_least = 0.0;
    double recorded_most = 100.0;
};

void PrintTo(const HeardCase& c, std::ostream* os) { *os << c.name; }

class HeardCheck : public testing::TestWithParam<HeardCase> {};

TEST_P(HeardCheck, DefaultKeywordsJudgeWhatTheFarEndSays)
{
    SKIP_WITHOUT_SIPP();
    SKIP_WITHOUT_REAL_SPEECH();
    const HeardCase& c = GetParam();
    TempWorkDir dir;
    // The window's fields as a new installation starts them: the defaults.
    SettingsManager settings;
    settings.set("timeout", 1);
    settings.set("early_decision", c.early_decision);
    settings.save();

    spoken::speak(c.text, spoken::voices().at(c.voice), c.noisy, "spoken.wav", 0.2);
    const audio::Wav wav = audio::read_wav("spoken.wav");
    ASSERT_EQ(wav.rate, 8000);
    const auto write = [&](const char* file, audio::Law law) {
        TempWorkDir::write_file(file, audio::encode(wav.mono(), law));
    };
    write("far_end.ul", audio::Law::Ulaw);
    write("far_end.al", audio::Law::Alaw);
    // The callee hears an announcement long enough for it to have its say.
    fs::create_directories("sounds");
    audio::write_wav("sounds/announce.wav", audio::silence(wav.seconds() + 0.5, 16000));

    SippOptions options;
    options.scenario = c.scenario;
    SippPeer far_end(options);
    ASSERT_TRUE(far_end.start()) << far_end.report();

    auto ep = start_test_endpoint();
    AccountRecord record;
    const auto line = line_to(far_end.address(), record);

    std::shared_ptr<speech::Model> model = real_speech::model();
    speech::SharedModel speech_model([model](const fs::path&) { return model; });
    SipChecker checker(*ep, line, speech_model);
    checker.register_thread();
    const CheckOutcome outcome = checker.check_number("0312345678", &settings);
    const auto* path_failure = std::get_if<check::PathFailure>(&outcome.outcome);
    ASSERT_FALSE(path_failure) << path_failure->cause;
    const CheckResult& result = outcome.result;
    std::cout << "[HEARD] " << c.name << " | " << result.text.value_or("") << " | " << result.status << std::endl;
    EXPECT_EQ(result.status, c.status) << result.text.value_or("") << "\n" << far_end.report();
    EXPECT_EQ(result.voice.value_or(""), c.voice_field) << result.text.value_or("");
    if (!c.reason.empty()) {
        EXPECT_EQ(result.reason, c.reason);
    }
    WavInfo info;
    std::string error;
    ASSERT_TRUE(read_wav_info(outcome.recording, info, error)) << error;
    const double seconds = static_cast<double>(info.frames) / info.frame_rate;
    EXPECT_GE(seconds, c.recorded_least);
    EXPECT_LE(seconds, c.recorded_most);
}

const char* const kNotInService =
    "おかけになった電話番号は現在使われておりません。番号をお確かめになっておかけ直しください。";
const char* const kCheckTheNumber = "おかけになった電話番号をお確かめください。";
const char* const kVoicemail = "ただいま電話に出ることができません。発信音の後にメッセージをどうぞ。";
const char* const kPerson = "もしもし、はい。どちら様でしょうか。";
const char* const kRefused = "おかけになった電話は、お客様のご希望によりおつなぎできません。";
const char* const kNumberChanged = "おかけになった電話番号は、変更になっております。";

INSTANTIATE_TEST_SUITE_P(
    RealSpeech, HeardCheck,
    testing::Values(
        HeardCase{"EarlyMediaNotInService", "early_media.xml", kNotInService, 0, false, "無効番号",
                  "未使用番号ワードにヒット"},
        HeardCase{"EarlyMediaCheckTheNumber", "early_media.xml", kCheckTheNumber, 2, false, "無効番号",
                  "番号誤りワードにヒット"},
        HeardCase{"AnsweredByVoicemailOnANoisyLine", "pcma.xml", kVoicemail, 1, true, "留守番電話",
                  "留守番電話ワードにヒット"},
        HeardCase{"AnsweredByAPerson", "pcma.xml", kPerson, 0, false, "応答あり（稼働中）", "人の応答ワードにヒット",
                  "通話接続 (人の応答)"},
        // Heard while it plays: the call ends once the words are settled,
        // with the verdict the whole recording gives.
        HeardCase{"EarlyMediaRefusedDecidedEarly", "early_media.xml", kRefused, 1, false, "着信拒否",
                  "着信拒否ワードにヒット", "ガイダンス検知: 着信拒否", true, 0.0, 6.5},
        HeardCase{"EarlyMediaRefusedHeardAfterTheLimit", "early_media.xml", kRefused, 1, false, "着信拒否",
                  "着信拒否ワードにヒット", "ガイダンス検知: 着信拒否", false},
        HeardCase{"EarlyMediaNumberChangedDecidedEarly", "early_media.xml", kNumberChanged, 0, true, "無効番号",
                  "番号変更ワードにヒット", "ガイダンス検知: 番号変更", true, 0.0, 6.5}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
