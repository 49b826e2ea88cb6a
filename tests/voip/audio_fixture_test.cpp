// The audio helpers judge the engine's recordings, so they must measure
// right themselves.
#include "support/audio_fixture.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <cmath>

using audio::Law;

namespace {

std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts)
{
    std::vector<int16_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The reference sets the length, so `other` must hold at least as many samples. Identical signals
// give a noise of zero and, for a reference that is not silent, an infinite ratio.
double snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& other)
{
    double signal = 0.0;
    double noise = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        // Widened to double because two int16 samples can differ by 65535, whose square does not
        // fit in an int.
        double d = static_cast<double>(reference[i]) - other[i];
        noise += d * d;
    }
    return 10.0 * std::log10(signal / noise);
}

}  // namespace

TEST(AudioFixtureTest, G711MatchesReferenceCodewords)
{
    struct Case {
        Law law;
        int16_t linear;
        uint8_t code;
    };
    // Values from the G.711 tables: silence, full scale, and a sign flip.
    for (const Case& c : {Case{Law::Ulaw, 0, 0xFF}, Case{Law::Ulaw, 32767, 0x80}, Case{Law::Ulaw, -32768, 0x00},
                          Case{Law::Ulaw, 1000, 0xCE}, Case{Law::Ulaw, -1000, 0x4E},
                          Case{Law::Alaw, 0, 0xD5}, Case{Law::Alaw, 32767, 0xAA}, Case{Law::Alaw, -32768, 0x2A},
                          Case{Law::Alaw, 1000, 0xFA}, Case{Law::Alaw, -1000, 0x7A}}) {
        SCOPED_TRACE(testing::Message() << (c.law == Law::Ulaw ? "mu-law " : "A-law ") << c.linear);
        EXPECT_EQ(audio::encode_sample(c.linear, c.law), c.code);
    }
}

TEST(AudioFixtureTest, G711RoundTripKeepsTheSignal)
{
    auto original = audio::tone(1000.0, 0.5, 0.5, 8000);
    for (Law law : {Law::Ulaw, Law::Alaw}) {
        auto back = audio::decode(audio::encode(original, law), law);
        // Fatal, because snr_db indexes `back` by the original's length.
        ASSERT_EQ(back.size(), original.size());
        // 30 dB means the coding error carries less than a thousandth of the signal's power.
        EXPECT_GT(snr_db(original, back), 30.0) << (law == Law::Ulaw ? "mu-law" : "A-law");
    }
}

TEST(AudioFixtureTest, ToneFileForRtpStreamHoldsTheToneForItsDuration)
{
    TempWorkDir dir;
    for (auto [law, name] : {std::pair{Law::Ulaw, "far_end.ul"}, std::pair{Law::Alaw, "far_end.al"}}) {
        audio::write_g711_tone(name, 1000.0, 2.0, 0.5, law);
        std::string bytes = TempWorkDir::read_file(name);
        // 2.0 s at 8000 bytes a second; a file header of any kind would make the size larger.
        ASSERT_EQ(bytes.size(), 16000u) << "headerless, one byte per sample at 8 kHz";
        auto pcm = audio::decode(bytes, law);
        EXPECT_NEAR(audio::tone_seconds(pcm, 8000, 1000.0), 2.0, 0.1) << name;
        EXPECT_NEAR(audio::dominant_frequency(pcm, 8000), 1000.0, 2.0) << name;
    }
}

TEST(AudioFixtureTest, WavRoundTripAndMeasurementsOfMixedAudio)
{
    TempWorkDir dir;
    const int rate = 16000;
    // The parts add up to 0.5 + 1.5 + 0.3 + 0.6 = 2.9 s. The audible part runs from 0.5 s to 2.9
    // s; its midpoint, 1.7 s, lies inside the 440 Hz tone, which lasts until 2.0 s.
    auto signal = concat({audio::silence(0.5, rate), audio::tone(440.0, 1.5, 0.3, rate), audio::silence(0.3, rate),
                          audio::tone(1000.0, 0.6, 0.01, rate)});
    audio::write_wav("mixed.wav", signal, rate);

    audio::Wav wav = audio::read_wav("mixed.wav");
    EXPECT_EQ(wav.rate, rate);
    EXPECT_EQ(wav.channels, 1);
    ASSERT_EQ(wav.samples, signal);
    EXPECT_NEAR(wav.seconds(), 2.9, 1e-9);

    // Each tone is found only where it plays; a quiet one (-40 dBFS) too.
    EXPECT_NEAR(audio::tone_seconds(wav.samples, rate, 440.0), 1.5, 0.075);
    // The tolerance is 5 % of the tone's length, as for the 440 Hz tone: 0.05 * 0.6 = 0.03 s.
    EXPECT_NEAR(audio::tone_seconds(wav.samples, rate, 1000.0), 0.6, 0.03);
    EXPECT_EQ(audio::tone_seconds(wav.samples, rate, 1200.0), 0.0);
    EXPECT_EQ(audio::tone_seconds(audio::silence(1.0, rate), rate, 1000.0), 0.0);
    // The loud tone spans the middle of the audible part.
    EXPECT_NEAR(audio::dominant_frequency(wav.samples, rate), 440.0, 2.0);
    // Silence has no dominant frequency and must give exactly 0, not a value computed from
    // nothing.
    EXPECT_EQ(audio::dominant_frequency(audio::silence(1.0, rate), rate), 0.0);
}

TEST(AudioFixtureTest, StereoWavGivesItsFirstChannel)
{
    TempWorkDir dir;
    // Three frames of two samples. The second channel is the first one negated, so picking the
    // wrong channel or mixing the two would show in mono().
    std::vector<int16_t> interleaved = {1, -1, 2, -2, 3, -3};
    audio::write_wav("stereo.wav", interleaved, 8000, 2);
    audio::Wav wav = audio::read_wav("stereo.wav");
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.mono(), (std::vector<int16_t>{1, 2, 3}));
    // A missing file must throw, so that a recording that was never made cannot pass for an empty
    // one.
    EXPECT_THROW(audio::read_wav("missing.wav"), std::runtime_error);
}
