/*
 * Tests how the Whisper recogniser cuts incoming audio into windows, without running a real model.
 * CountingTranscriber takes the model's place: it records the size of each window and answers with
 * its length in seconds, so the text shows which audio was heard and in what portions. Tones stand
 * for speech and zero samples for pauses, fed in blocks as a caller would feed them. The
 * recogniser must be asked in the order written, since each question may cause a window to be
 * heard.
 */
#include "speech/whisper_recognizer.h"
#include "support/audio_fixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// Hears each window as "<seconds>s;" and counts the windows.
struct CountingTranscriber : speech::WhisperTranscriber {
    // Mutable because transcribe() is const and still has to record its calls.
    mutable std::vector<std::size_t> windows;   // samples of each window heard
    std::string transcribe(std::span<const float> audio) const override
    {
        windows.push_back(audio.size());
        // Adding half a second before the division rounds to the nearest second: 40000 samples are
        // 2.5 s and give (40000 + 8000) / 16000 = 3.
        return std::to_string((audio.size() + 8000) / 16000) + "s;";
    }
};

std::vector<std::int16_t> speech_like(double seconds)
{
    return audio::tone(300.0, seconds, 0.3, 16000);
}

void feed(speech::Recognizer& recognizer, const std::vector<std::int16_t>& samples)
{
    for (std::size_t at = 0; at < samples.size(); at += 2000)
        recognizer.accept(samples.data() + at, std::min<std::size_t>(2000, samples.size() - at));
}

} // namespace

TEST(WhisperRecognizer, UtterancesSettleAtPausesAndSilenceIsNeverHeard)
{
    auto transcriber = std::make_shared<CountingTranscriber>();
    auto recognizer = speech::make_whisper_recognizer(transcriber, 16000);
    feed(*recognizer, audio::silence(2.0, 16000));
    EXPECT_EQ(recognizer->settled_text(), "");
    EXPECT_EQ(recognizer->partial_text(), "") << "silence is not heard";
    // The texts above are empty because the transcriber was never called, not because it answered
    // with nothing.
    EXPECT_TRUE(transcriber->windows.empty());

    feed(*recognizer, speech_like(2.0));
    EXPECT_EQ(recognizer->settled_text(), "") << "no pause yet";
    feed(*recognizer, audio::silence(1.0, 16000));
    // "4s;" stands for any window from 56000 to 71999 samples, so the exact place of the cut
    // within the pause is left open.
    EXPECT_EQ(recognizer->settled_text(), "4s;") << "the silence before, the words and half the pause; the rest is the next";
    feed(*recognizer, speech_like(1.0));
    // The unfinished rest is heard for the partial text but does not settle, as the next line
    // confirms.
    EXPECT_EQ(recognizer->partial_text(), "4s;2s;");
    EXPECT_EQ(recognizer->settled_text(), "4s;");
    EXPECT_EQ(recognizer->final_text(), "4s;2s;");
    // Asking again gives the same text and does not add the last window twice.
    EXPECT_EQ(recognizer->final_text(), "4s;2s;");
    EXPECT_THROW(feed(*recognizer, speech_like(0.1)), speech::SpeechError);
}

TEST(WhisperRecognizer, PartialTextIsHeardAgainOnlyAfterASecondOfNewAudio)
{
    auto transcriber = std::make_shared<CountingTranscriber>();
    auto recognizer = speech::make_whisper_recognizer(transcriber, 16000);
    feed(*recognizer, speech_like(1.5));
    recognizer->partial_text();
    recognizer->partial_text();
    // Only 0.5 s has come in since the window was heard, so the next question is answered from the
    // earlier text.
    feed(*recognizer, speech_like(0.5));
    recognizer->partial_text();
    EXPECT_EQ(transcriber->windows.size(), 1u);
    // This brings the new audio to exactly 1.0 s, which is enough. The whole 2.5 s are heard
    // again, not just the new part, and round to "3s;".
    feed(*recognizer, speech_like(0.5));
    EXPECT_EQ(recognizer->partial_text(), "3s;");
    EXPECT_EQ(transcriber->windows.size(), 2u);
}

// Whisper hears at most 30 s at once: speech without a pause is cut.
TEST(WhisperRecognizer, LongSpeechIsHeardInWindowsWithinThirtySeconds)
{
    // The cuts must hold both when settled text is asked for after every ten seconds and when all
    // 70 s wait for final_text().
    for (const bool asked_on_the_way : {false, true}) {
        SCOPED_TRACE(asked_on_the_way ? "settled text asked on the way" : "final text only");
        auto transcriber = std::make_shared<CountingTranscriber>();
        auto recognizer = speech::make_whisper_recognizer(transcriber, 16000);
        for (int i = 0; i < 7; ++i) {
            feed(*recognizer, speech_like(10.0));
            if (asked_on_the_way)
                recognizer->settled_text();
        }
        recognizer->final_text();
        std::size_t total = 0;
        for (const std::size_t window : transcriber->windows) {
            EXPECT_LE(window, 30u * 16000);
            total += window;
        }
        // The sum is 1120000 samples. Less would mean lost audio, more would mean windows that
        // overlap or are heard twice.
        EXPECT_EQ(total, 70u * 16000) << "every sample heard once";
    }
}

TEST(WhisperRecognizer, AudioOfAnyLineRateIsHeardAt16kHz)
{
    auto transcriber = std::make_shared<CountingTranscriber>();
    auto recognizer = speech::make_whisper_recognizer(transcriber, 8000);
    feed(*recognizer, audio::tone(300.0, 3.0, 0.3, 8000));
    EXPECT_EQ(recognizer->final_text(), "3s;");
    ASSERT_EQ(transcriber->windows.size(), 1u);
    // 24000 samples at 8 kHz double to about 48000. The margin of 400 samples, 25 ms, leaves room
    // for what the resampler does at the ends.
    EXPECT_NEAR(static_cast<double>(transcriber->windows[0]), 48000.0, 400.0);
    // A rate of zero is refused when the recogniser is made, before any audio arrives.
    EXPECT_THROW(speech::make_whisper_recognizer(transcriber, 0), speech::SpeechError);
}
