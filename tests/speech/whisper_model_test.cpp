/*
 * Tests how a Whisper folder is told from others, how a broken one is reported, and how the real
 * recogniser behaves on spoken Japanese. The first test needs only files on disk, the second also
 * the ONNX runtime and the last an installed Whisper model; what is not available leads to a skip.
 * The spoken test is one continuous session on one recogniser: speech, a pause, more speech, then
 * the end, with the text compared at each stage.
 */
#include "speech/model_loader.h"
#include "speech/whisper_model.h"
#include "support/audio_fixture.h"
#include "support/real_speech_model.h"
#include "support/spoken_audio.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Gives the message of the SpeechError that `load` throws, or an empty string when it returns
// normally. An empty result fails the callers too, since they search it for a folder name.
std::string speech_error_of(const std::function<void()>& load)
{
    try {
        load();
    } catch (const speech::SpeechError& e) {
        return e.what();
    }
    return {};
}

void feed(speech::Recognizer& recognizer, const std::vector<std::int16_t>& samples)
{
    // The last block is cut to what is left: 4500 samples go in as 2000, 2000 and 500. An empty
    // vector makes no call at all.
    for (std::size_t at = 0; at < samples.size(); at += 2000)
        recognizer.accept(samples.data() + at, std::min<std::size_t>(2000, samples.size() - at));
}

} // namespace

TEST(WhisperModel, FolderContentPicksTheRecogniser)
{
    TempWorkDir dir;
    TempWorkDir::write_file("whisper/onnx/encoder_model.onnx", "not a graph");
    TempWorkDir::write_file("whisper/vocab.json", "{}");
    TempWorkDir::write_file("vosk/am/final.mdl", "not a model");
    // The encoder alone is not enough; vocab.json must be there as well. The contents do not
    // matter, as "whisper" passes with a file that is no graph.
    TempWorkDir::write_file("half/onnx/encoder_model.onnx", "no vocabulary beside it");
    EXPECT_TRUE(speech::is_whisper_directory("whisper"));
    for (const char* other : {"vosk", "half", "missing"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(speech::is_whisper_directory(other));
    }
}

TEST(WhisperModel, BrokenFolderIsAnErrorNamingWhatIsWrong)
{
    // The runtime is opened before the folder is read.
    if (const std::string why = real_speech::onnx_runtime_unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TempWorkDir dir;
    fs::create_directory("empty");
    TempWorkDir::write_file("junk/onnx/encoder_model.onnx", "not a graph");
    TempWorkDir::write_file("junk/vocab.json", "{}");
    // Nothing inside, files that cannot be parsed, and no folder at all: each message must name
    // the folder.
    for (const char* folder : {"empty", "junk", "missing"}) {
        SCOPED_TRACE(folder);
        const std::string message = speech_error_of([&] { speech::load_whisper_model(folder); });
        EXPECT_NE(message.find(folder), std::string::npos) << message;
    }
}

// Utterances settle at a pause and are only ever added to; the final text
// holds them and the rest; silence is heard as nothing at all.
TEST(RealSpeechRecognizer, SettledTextGrowsAtPausesAndTheFinalTextHoldsIt)
{
    SKIP_WITHOUT_REAL_SPEECH();
    // The real model may be of another kind, and the checks below on settling and on accept()
    // after the end are written for Whisper. The folder name decides.
    if (real_speech::directory().filename().string().rfind("whisper", 0) != 0)
        GTEST_SKIP() << "the real model is not Whisper";
    TempWorkDir dir;
    const spoken::Voice& voice = spoken::voices().front();
    spoken::speak("お客様がおかけになった電話番号は、現在使われておりません。", voice, false, "first.wav", 0.1);
    spoken::speak("ただいま電話に出ることができません。", voice, false, "second.wav", 0.1);
    const std::vector<std::int16_t> first = audio::read_wav("first.wav").mono();
    const std::vector<std::int16_t> second = audio::read_wav("second.wav").mono();
    // One second at 8 kHz, long enough for the first sentence to settle.
    const std::vector<std::int16_t> pause = audio::silence(1.0, 8000);

    // The samples are fed as read, so the spoken files have to be at this same 8 kHz rate.
    auto recognizer = real_speech::model()->new_recognizer(8000);
    feed(*recognizer, first);
    feed(*recognizer, pause);
    const std::string settled = recognizer->settled_text();
    EXPECT_NE(settled.find("現在使われておりません"), std::string::npos) << settled;
    feed(*recognizer, second);
    const std::string partial = recognizer->partial_text();
    // Position 0 means that the partial text begins with the settled text unchanged and only adds
    // to it.
    EXPECT_EQ(partial.rfind(settled, 0), 0u) << partial;
    EXPECT_NE(partial.find("電話に出ることができません"), std::string::npos) << partial;
    const std::string final_text = recognizer->final_text();
    EXPECT_EQ(final_text.rfind(settled, 0), 0u) << final_text;
    EXPECT_NE(final_text.find("電話に出ることができません"), std::string::npos) << final_text;
    // final_text() ends the session, after which more audio is refused.
    EXPECT_THROW(recognizer->accept(pause.data(), pause.size()), speech::SpeechError);

    // A new recogniser is needed because the first one is finished.
    auto quiet = real_speech::model()->new_recognizer(8000);
    feed(*quiet, audio::silence(3.0, 8000));
    EXPECT_EQ(quiet->partial_text(), "");
    EXPECT_EQ(quiet->final_text(), "");
}
