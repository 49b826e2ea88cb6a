/*
 * Runs detect_voice_guidance() on small recordings and checks the label, the transcript and the
 * exact trace text. detect() bundles one run into a Detection, and found_lines() builds the two
 * trace lines expected for a recording that exists. TestSpeechModel serves where a fixed text, the
 * block sizes or the number of recognisers matter; ScriptedModel serves where text must arrive
 * piece by piece or a chosen step must fail. Together the cases pin the order of work: settings,
 * file, reader, recogniser, transcript, keywords.
 */
#include "speech/no_speech_model.h"
#include "speech/voice_guidance.h"
#include "support/audio_fixture.h"
#include "support/open_handles.h"
#include "support/temp_work_dir.h"
#include "support/test_speech_model.h"
#include "support/wav_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using speech::detect_voice_guidance;
using speech::KeywordLists;

namespace {

// In the tests below a match in the first list gives NOT_IN_SERVICE, in the second NUMBER_ERROR
// and in the third VOICEMAIL. The fourth is null, which is accepted as a list without keywords.
// The keywords hold no spaces, although the recognisers return spaced words.
const KeywordLists keywords{"現在使われておりません", "番号をお確かめ", "電話に出ることができません", nullptr};

struct Detection {
    std::string label;
    std::string voice_text;
    std::string trace;
};

// Runs one detection and collects its three results. A null `lists` is passed on as it is, for the
// case without settings.
Detection detect(speech::Model& model, const KeywordLists* lists, const std::string& wavfile)
{
    Detection d;
    std::ostringstream trace;
    d.label = speech::label_of(detect_voice_guidance(model, lists, wavfile, d.voice_text, trace));
    d.trace = trace.str();
    return d;
}

// Takes the size from the disk, so the file must exist: fs::file_size() throws for a missing one.
std::string found_lines(const std::string& file)
{
    return "[VOICE FILE FOUND] " + file + "\nSIZE= " + std::to_string(fs::file_size(file)) + "\n";
}

// A model whose recognisers follow a script: every block finishes the
// utterance that is the next of `utterances`; the end adds `last`. A step
// may instead fail. Counts its live recognisers.
struct ScriptedModel : speech::Model {
    std::vector<std::string> utterances;
    std::string last;
    // The three flags below fail at different stages: making the recogniser, feeding it, and
    // asking for the final text.
    bool refuse_recognizer = false;
    bool reject_audio = false;
    bool fail_at_end = false;
    // Goes up in the recogniser's constructor and down in its destructor, so 0 after a run means
    // that each one made was destroyed.
    int live = 0;

    std::unique_ptr<speech::Recognizer> new_recognizer(float) override
    {
        if (refuse_recognizer)
            throw speech::SpeechError("no recogniser today");
        return std::make_unique<Recognizer>(*this);
    }

    struct Recognizer : speech::Recognizer {
        // A reference, so the model must outlive its recognisers, whose destructor still writes to
        // `live`.
        ScriptedModel& model;
        std::size_t next = 0;
        std::string settled;
        explicit Recognizer(ScriptedModel& m) : model(m) { ++model.live; }
        ~Recognizer() override { --model.live; }
        void accept(const std::int16_t*, std::size_t) override
        {
            if (model.reject_audio)
                throw speech::SpeechError("audio rejected");
            // The samples are ignored and only the number of calls counts. Blocks after the last
            // utterance add nothing.
            if (next < model.utterances.size())
                settled += model.utterances[next++];
        }
        std::string settled_text() override { return settled; }
        std::string partial_text() override { return settled; }
        std::string final_text() override
        {
            if (model.fail_at_end)
                throw speech::SpeechError("no result at the end");
            return settled + model.last;
        }
    };
};

} // namespace

TEST(VoiceGuidance, RecordingWithSoundIsTranscribedAndMatched)
{
    TempWorkDir dir;
    audio::write_wav("rec.wav", audio::tone(440, 1.0, 0.5, 16000));
    TestSpeechModel model("おかけ に なった 電話 番号 は 現在 使われて おりません");

    const Detection d = detect(model, &keywords, "rec.wav");
    EXPECT_EQ(d.label, "NOT_IN_SERVICE");
    // The transcript has the spaces between words removed while the trace keeps them. The keyword
    // 現在使われておりません is found only in the joined form.
    EXPECT_EQ(d.voice_text, "おかけになった電話番号は現在使われておりません");
    EXPECT_EQ(d.trace, found_lines("rec.wav") + "[VOICE] おかけ に なった 電話 番号 は 現在 使われて おりません\n");
    EXPECT_EQ(model.recognizers(), 1);
}

// What runs without the speech model installed: sound is heard as nothing,
// so no recording holds a keyword.
TEST(VoiceGuidance, ModelThatHearsNothingFindsNoKeywordInSound)
{
    TempWorkDir dir;
    audio::write_wav("rec.wav", audio::tone(440, 1.0, 0.5, 16000));
    // Loaded through the same kind of call as a real model, with the default directory.
    auto model = speech::NoSpeechModel::load(speech::SharedModel::default_directory());

    const Detection d = detect(*model, &keywords, "rec.wav");
    EXPECT_EQ(d.label, "UNKNOWN");
    EXPECT_EQ(d.voice_text, "");
}

TEST(VoiceGuidance, SilenceOrAHeaderAloneGivesAnEmptyTranscript)
{
    TempWorkDir dir;
    audio::write_wav("silence.wav", audio::silence(1.0, 16000));
    // A valid WAV header with no audio after it, so the reader opens it and finds nothing to feed.
    TempWorkDir::write_file("header.wav", make_wav_bytes({.frames = 0}));
    for (const std::string file : {"silence.wav", "header.wav"}) {
        SCOPED_TRACE(file);
        // The model is primed with a keyword, so UNKNOWN shows that its text was not taken for a
        // recording without sound.
        TestSpeechModel model("現在 使われて おりません");
        // A leftover value proves that the transcript is overwritten even when nothing was heard.
        std::string voice_text = "stale";
        std::ostringstream trace;
        EXPECT_EQ(speech::label_of(detect_voice_guidance(model, &keywords, file, voice_text, trace)), "UNKNOWN");
        EXPECT_EQ(voice_text, "");
        EXPECT_EQ(trace.str(), found_lines(file) + "[VOICE] \n");
    }
}

TEST(VoiceGuidance, WithoutSettingsNothingIsTranscribed)
{
    TempWorkDir dir;
    audio::write_wav("rec.wav", audio::tone(440, 1.0, 0.5, 16000));
    TestSpeechModel model("現在 使われて おりません");

    const Detection d = detect(model, nullptr, "rec.wav");
    EXPECT_EQ(d.label, "UNKNOWN");
    EXPECT_EQ(d.voice_text, "");
    // Not even the lines for a found file appear: null settings end the run before the recording
    // is looked at.
    EXPECT_EQ(d.trace, "");
    EXPECT_EQ(model.recognizers(), 0);
}

TEST(VoiceGuidance, MissingRecordingIsTracedWithThePathGiven)
{
    TempWorkDir dir;
    fs::create_directory("recordings");
    // A path that exists but is a folder, with or without the slash, is reported just like a
    // missing file, and so is an empty path.
    for (const std::string file : {"", "missing.wav", "recordings", "recordings/"}) {
        SCOPED_TRACE(file);
        TestSpeechModel model("現在");
        const Detection d = detect(model, &keywords, file);
        EXPECT_EQ(d.label, "UNKNOWN");
        EXPECT_EQ(d.trace, "[VOICE ERROR] 指定されたWAVファイルが存在しません: " + file + "\n");
        EXPECT_EQ(model.recognizers(), 0);
    }
}

TEST(VoiceGuidance, UnreadableRecordingIsTracedAsAnError)
{
    // Both files exist, so the found lines come first and the failure belongs to reading the WAV
    // data.
    TempWorkDir dir;
    TempWorkDir::write_file("text.wav", "number,name\n0312345678,test\n");
    TempWorkDir::write_file("empty.wav", "");
    for (const std::string file : {"text.wav", "empty.wav"}) {
        SCOPED_TRACE(file);
        TestSpeechModel model("現在");
        const Detection d = detect(model, &keywords, file);
        EXPECT_EQ(d.label, "UNKNOWN");
        EXPECT_EQ(d.voice_text, "");
        const std::string head = found_lines(file) + "[VOICE ERROR] ";
        // rfind(head, 0) can only match at position 0, so this is a test for the beginning of the
        // trace.
        EXPECT_EQ(d.trace.rfind(head, 0), 0u) << d.trace;
        // The 1 is the closing newline; anything longer means that a message stands between the
        // head and the line end.
        EXPECT_GT(d.trace.size(), head.size() + 1) << "the reader's message is missing";
        // The recording is opened before a recogniser is made, so a bad file costs none.
        EXPECT_EQ(model.recognizers(), 0);
    }
}

// libvosk fails on audio below its model's rate rather than resample it up:
// a recording at the line's 8 kHz reaches the recogniser at 16 kHz, in
// blocks of the same 2000 frames of the file.
TEST(VoiceGuidance, RecogniserIsFedBlocksOf2000FramesAtTheFileRateOrAt16kHz)
{
    TempWorkDir dir;
    const struct {
        int rate;
        int channels;
        std::size_t frames;
        // Sizes in samples as the recogniser receives them, after mixing and resampling: 2000
        // frames at 8 kHz become 4000 samples at 16 kHz, and 2500 stereo frames become 2000 and
        // 500, not 5000 samples in all.
        std::vector<std::size_t> blocks;
        int recogniser_rate;
    } cases[] = {
        {16000, 1, 4500, {2000, 2000, 500}, 16000},
        {8000, 1, 4000, {4000, 4000}, 16000},
        {16000, 2, 2500, {2000, 500}, 16000},   // one channel heard: the average
        {48000, 1, 2000, {2000}, 48000},         // libvosk brings it down itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        // The sample vector counts every channel, so two channels need twice as many values as
        // frames. The level is constant and not zero, so it does not pass for silence.
        std::vector<std::int16_t> samples(c.frames * static_cast<std::size_t>(c.channels), 1000);
        audio::write_wav("rec.wav", samples, c.rate, c.channels);
        TestSpeechModel model("番号 を お確かめ");
        const Detection d = detect(model, &keywords, "rec.wav");
        EXPECT_EQ(d.label, "NUMBER_ERROR");
        EXPECT_EQ(model.block_sizes(), c.blocks);
        EXPECT_EQ(model.last_sample_rate(), static_cast<float>(c.recogniser_rate));
    }
}

TEST(VoiceGuidance, TheFinalTextIsTheTranscript)
{
    TempWorkDir dir;
    audio::write_wav("rec.wav", audio::silence(0.5, 16000));   // four blocks
    ScriptedModel model;
    // The first two blocks bring these texts, the other two add nothing and the end adds `last`.
    // The keyword 電話に出ることができません runs across all three parts, so it is found only if they are
    // joined before the search.
    model.utterances = {"ただいま 電話に", "出る"};
    model.last = "ことができません";

    const Detection d = detect(model, &keywords, "rec.wav");
    EXPECT_EQ(d.trace, found_lines("rec.wav") + "[VOICE] ただいま 電話に出ることができません\n");
    EXPECT_EQ(d.voice_text, "ただいま電話に出ることができません");
    EXPECT_EQ(d.label, "VOICEMAIL");
}

TEST(VoiceGuidance, FailuresAfterOpeningGiveUnknownAndReleaseRecogniserAndFile)
{
    TempWorkDir dir;
    // Silence will do here, because ScriptedModel does not look at the samples.
    audio::write_wav("rec.wav", audio::silence(0.5, 16000));
    const auto fail_at_end = [](ScriptedModel& m) { m.fail_at_end = true; };
    const auto refuse = [](ScriptedModel& m) { m.refuse_recognizer = true; };
    const auto reject = [](ScriptedModel& m) { m.reject_audio = true; };
    const struct {
        const char* name;
        std::function<void(ScriptedModel&)> setup;
        std::string message;   // empty: any
    } cases[] = {
        {"no result at the end", fail_at_end, "no result at the end"},
        {"no recogniser", refuse, "no recogniser today"},
        {"audio rejected", reject, "audio rejected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedModel model;
        c.setup(model);
        // Counted after the recording is written and before it is read, so a difference at the end
        // comes from the detection.
        const int files_before = open_handles();
        const Detection d = detect(model, &keywords, "rec.wav");
        EXPECT_EQ(d.label, "UNKNOWN");
        EXPECT_EQ(d.voice_text, "");
        const std::string head = found_lines("rec.wav") + "[VOICE ERROR] ";
        // This must be an ASSERT: substr() below would throw if the trace were shorter than the
        // head.
        ASSERT_EQ(d.trace.rfind(head, 0), 0u) << d.trace;
        if (!c.message.empty()) {
            EXPECT_EQ(d.trace.substr(head.size()), c.message + "\n");
        }
        EXPECT_EQ(model.live, 0) << "recogniser not released";
        EXPECT_EQ(open_handles(), files_before) << "recording not closed";
    }
}

TEST(VoiceGuidance, KeywordListThatIsNotTextIsAnErrorAfterTheTranscript)
{
    TempWorkDir dir;
    audio::write_wav("rec.wav", audio::tone(440, 0.5, 0.5, 16000));
    TestSpeechModel model("もしもし 田中 です");
    // The second list is a JSON object instead of text. The error comes only when the keywords are
    // compared, so the transcript is already traced and stays in voice_text, while the label falls
    // back to UNKNOWN.
    const KeywordLists lists{"現在", nlohmann::ordered_json{{"a", 1}}, "電話", nullptr};

    const Detection d = detect(model, &lists, "rec.wav");
    EXPECT_EQ(d.label, "UNKNOWN");
    EXPECT_EQ(d.voice_text, "もしもし田中です");
    const std::string head = found_lines("rec.wav") + "[VOICE] もしもし 田中 です\n[VOICE ERROR] ";
    EXPECT_EQ(d.trace.rfind(head, 0), 0u) << d.trace;
    // The message names the list at fault.
    EXPECT_NE(d.trace.find("number_error"), std::string::npos) << d.trace;
}
