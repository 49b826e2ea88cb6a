/*
 * Checks the features that LogMelSpectrogram::features() returns for silence and for generated
 * sine tones. The result is one flat vector, which at() indexes by band and frame and
 * loudest_band() searches for the peak of a single frame. The tests pin its fixed size, the floor
 * value, the place of a tone on the mel scale and the cut after thirty seconds.
 */
#include "speech/log_mel_spectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using speech::LogMelSpectrogram;

namespace {

std::vector<float> sine(double hz, double seconds, double amplitude = 0.5)
{
    std::vector<float> audio(static_cast<std::size_t>(seconds * LogMelSpectrogram::sample_rate));
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / LogMelSpectrogram::sample_rate));
    return audio;
}

// Bands are the outer dimension: with 3000 frames, band 4 at frame 50 is element 4 * 3000 + 50 =
// 12050. Neither index is checked.
float at(const std::vector<float>& features, int band, int frame)
{
    return features[static_cast<std::size_t>(band) * LogMelSpectrogram::frames + frame];
}

// The band of frame `frame` that holds the most.
int loudest_band(const std::vector<float>& features, int frame)
{
    int best = 0;
    for (int b = 1; b < LogMelSpectrogram::bands; ++b) {
        // The strict comparison keeps the lower band on a tie, so a flat frame gives 0.
        if (at(features, b, frame) > at(features, best, frame))
            best = b;
    }
    return best;
}

} // namespace

TEST(LogMelSpectrogram, SilenceIsTheFloorEverywhere)
{
    const LogMelSpectrogram mel;
    for (const std::size_t samples : {std::size_t{0}, std::size_t{16000}}) {
        const std::vector<float> features = mel.features(std::vector<float>(samples, 0.0f));
        ASSERT_EQ(features.size(), 80u * 3000u);
        // log10 of the floor 1e-10, scaled: (-10 + 4) / 4.
        EXPECT_TRUE(std::all_of(features.begin(), features.end(), [](float v) { return v == -1.5f; }));
    }
}

// Slaney's scale: linear to 1 kHz (the lower 27 bands), then logarithmic; the
// audio's frames hold it, the padding after it lies 8 below the loudest.
TEST(LogMelSpectrogram, ToneLandsInItsBandAndPaddingIsEightBelowTheLoudest)
{
    const LogMelSpectrogram mel;
    const struct {
        double hz;
        int band;
    } cases[] = {{200.0, 4}, {500.0, 13}, {1000.0, 26}, {3000.0, 55}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        const std::vector<float> features = mel.features(sine(c.hz, 1.0));
        // With 100 frames a second, frame 50 is the middle of the one-second tone, away from both
        // of its edges.
        EXPECT_NEAR(loudest_band(features, 50), c.band, 1);
        const float loudest = *std::max_element(features.begin(), features.end());
        // Frame 2000 is 20 s in, well inside the padding.
        EXPECT_FLOAT_EQ(at(features, c.band, 2000), loudest - 2.0f);   // 8 / 4 after scaling
    }
}

TEST(LogMelSpectrogram, AudioBeyondThirtySecondsIsLeftOut)
{
    const LogMelSpectrogram mel;
    // Both tones start at phase zero, so their first 30 s are equal sample by sample and the
    // features must match exactly.
    EXPECT_EQ(mel.features(sine(440.0, 31.0)), mel.features(sine(440.0, 30.0)));
}
