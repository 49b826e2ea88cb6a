#include "speech/answer_tone_detector.h"
#include "support/audio_fixture.h"
#include "support/host_shell.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

namespace {

using Samples = std::vector<int16_t>;

constexpr int kRate = 8000;    // as the recordings: the line's own rate
constexpr double kAmplitude = 0.3;
constexpr double kLead = 1.0;  // seconds of silence before each signal

Samples then(Samples first, const Samples& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Samples lead(const Samples& signal)
{
    return then(audio::silence(kLead, kRate), signal);
}

// V.8 ANSam/: 2100 Hz whose envelope swings between 0.8 and 1.2 of its mean
// at 15 Hz, with a phase reversal every 450 ms.
Samples ansam_with_reversals(double seconds)
{
    Samples out(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double envelope = 1.0 + 0.2 * std::sin(2 * std::numbers::pi * 15.0 * t);
        const double reversal = std::floor(t / 0.45) * std::numbers::pi;
        out[i] = static_cast<int16_t>(kAmplitude / 1.2 * 32767 * envelope *
                                      std::sin(2 * std::numbers::pi * 2100.0 * t + reversal));
    }
    return out;
}

// V.21 channel 2 (1650 Hz for 1, 1850 Hz for 0, 300 bit/s) sending HDLC
// flags (0x7E) back to back, as a fax machine opens its first frame.
Samples v21_flags(double seconds)
{
    static constexpr int flag_bits[8] = {0, 1, 1, 1, 1, 1, 1, 0};
    Samples out(static_cast<size_t>(seconds * kRate));
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const auto bit = static_cast<size_t>(static_cast<double>(i) * 300.0 / kRate);
        const double frequency = flag_bits[bit % 8] ? 1650.0 : 1850.0;
        phase += 2 * std::numbers::pi * frequency / kRate;
        out[i] = static_cast<int16_t>(kAmplitude * 32767 * std::sin(phase));
    }
    return out;
}

// A ring-back tone: 400 Hz, 1 s on, 2 s off.
Samples ring_back(double seconds)
{
    Samples out;
    while (static_cast<double>(out.size()) < seconds * kRate)
        out = then(then(out, audio::tone(400.0, 1.0, kAmplitude, kRate)), audio::silence(2.0, kRate));
    return out;
}

// A Japanese sentence spoken by espeak-ng, resampled like a recording;
// empty when the tools are missing.
Samples speech()
{
    const int status = host_shell(
        "espeak-ng -v ja -s 150 -w spoken.wav 'もしもし、お電話ありがとうございます。ただいま担当者におつなぎします。"
        "少々お待ちください。' 2>/dev/null && sox spoken.wav -r 16000 -b 16 -c 1 speech.wav 2>/dev/null");
    if (status != 0)
        return {};
    return audio::read_wav("speech.wav").mono();
}

struct ToneCase {
    const char* name;
    std::function<Samples()> make;
    const char* kind;   // null: nothing may be found
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class AnswerToneScan : public testing::TestWithParam<ToneCase> {
protected:
    TempWorkDir dir;
};

TEST_P(AnswerToneScan, RecordingIsJudgedByItsSignal)
{
    const ToneCase& c = GetParam();
    const Samples samples = c.make();
    if (samples.empty())
        GTEST_SKIP() << "espeak-ng and sox are needed (scripts/setup installs them)";
    audio::write_wav("recording.wav", samples, kRate);

    const auto found = speech::AnswerToneDetector::scan("recording.wav");
    if (!c.kind) {
        EXPECT_FALSE(found) << found->kind << " at " << found->seconds;
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, c.kind);
    // Found while the signal lasts, not before it starts.
    EXPECT_GT(found->seconds, kLead);
    EXPECT_LT(found->seconds, static_cast<double>(samples.size()) / kRate);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, AnswerToneScan,
    testing::Values(
        ToneCase{"FaxCed", [] { return lead(audio::tone(2100.0, 3.0, kAmplitude, kRate)); }, "ANS or FAX CED"},
        ToneCase{"ModemAnsam", [] { return lead(ansam_with_reversals(3.3)); }, "ANSam/"},
        ToneCase{"V21Flags", [] { return lead(v21_flags(1.0)); }, "FAX preamble"},
        ToneCase{"Speech", speech, nullptr},
        ToneCase{"TestTone1kHz", [] { return audio::tone(1000.0, 3.0, kAmplitude, kRate); }, nullptr},
        ToneCase{"RingBack400Hz", [] { return ring_back(6.0); }, nullptr},
        ToneCase{"Silence", [] { return audio::silence(3.0, kRate); }, nullptr},
        ToneCase{"Ced200ms", [] { return lead(then(audio::tone(2100.0, 0.2, kAmplitude, kRate), audio::silence(2.0, kRate))); },
                 nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerToneDetector, FileThatIsNoWavIsAnError)
{
    TempWorkDir dir;
    TempWorkDir::write_file("recording.wav", "not a wav file at all");
    EXPECT_THROW(speech::AnswerToneDetector::scan("recording.wav"), std::runtime_error);
    EXPECT_THROW(speech::AnswerToneDetector::scan("missing.wav"), std::runtime_error);
}

} // namespace
