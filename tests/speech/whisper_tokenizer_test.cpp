/*
 * Tests WhisperTokenizer on a tiny model folder written by write_model_files(). The constructor
 * reads the vocabulary, the added tokens and the generation settings; the tests then check the
 * prompt and suppression lists taken from the settings, and the decoding of token ids to UTF-8.
 * The last test spoils one file at a time and expects a SpeechError.
 */
#include "speech/speech_model.h"
#include "speech/whisper_tokenizer.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

namespace {

// A vocabulary in GPT-2's byte alphabet: "ãģĤ" is the bytes E3 81 82 of
// "あ", "Ġ" a space; 5 and 6 are halves of "い" (E3 81 84).
void write_model_files()
{
    // The ids have gaps on purpose: 9 is the first control token, and everything below it is text.
    TempWorkDir::write_file("m/vocab.json", R"({"ãģĤ": 0, "Ġ": 1, "ok": 2, "ãģ": 3, "Ħ": 4, "<|endoftext|>": 9})");
    TempWorkDir::write_file("m/added_tokens.json", R"({"<|startoftranscript|>": 10, "<|ja|>": 11})");
    TempWorkDir::write_file("m/generation_config.json",
                            R"({"eos_token_id": 9, "decoder_start_token_id": 10, "lang_to_id": {"<|ja|>": 11},
                                "task_to_id": {"transcribe": 12}, "no_timestamps_token_id": 13,
                                "suppress_tokens": [1, 2], "begin_suppress_tokens": [1, 9]})");
}

} // namespace

TEST(WhisperTokenizer, PromptAndSuppressedTokensComeFromTheGenerationSettings)
{
    TempWorkDir dir;
    write_model_files();
    const speech::WhisperTokenizer tokenizer("m");
    // The order is start token, language, task, no timestamps, each taken from its own key in the
    // settings. Ids 12 and 13 appear in no vocabulary file and are still used.
    EXPECT_EQ(tokenizer.prompt(), (std::vector<std::int64_t>{10, 11, 12, 13}));
    EXPECT_EQ(tokenizer.end_of_text(), 9);
    EXPECT_EQ(tokenizer.first_special(), 9);
    EXPECT_EQ(tokenizer.suppressed(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(tokenizer.suppressed_at_start(), (std::vector<std::int64_t>{1, 9}));
}

TEST(WhisperTokenizer, TokensDecodeToUtf8WithoutControlTokensOrAHalfCharacter)
{
    TempWorkDir dir;
    write_model_files();
    const speech::WhisperTokenizer tokenizer("m");
    const struct {
        std::vector<std::int64_t> tokens;
        std::string text;
    } cases[] = {
        {{0, 1, 2}, "あ ok"},
        {{3, 4}, "い"},               // one character over two tokens
        {{10, 0, 9, 11}, "あ"},       // control tokens are no text
        {{0, 3}, "あ"},               // cut inside a character by the cap
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Bytes are joined across tokens before they are read as characters: 3 and 4 together make
        // い, while a lone 3 at the end is dropped and leaves あ.
        EXPECT_EQ(tokenizer.decode(c.tokens), c.text);
    }
}

TEST(WhisperTokenizer, MissingOrBrokenFileIsAnErrorNamingIt)
{
    TempWorkDir dir;
    write_model_files();
    TempWorkDir::write_file("m/added_tokens.json", "{");
    EXPECT_THROW(speech::WhisperTokenizer("m"), speech::SpeechError);
    try {
        speech::WhisperTokenizer tokenizer("missing");
        // Reached only when the constructor did not throw.
        FAIL() << "no error";
    } catch (const speech::SpeechError& e) {
        EXPECT_NE(std::string(e.what()).find("vocab.json"), std::string::npos) << e.what();
    }
    // Restores added_tokens.json, so the settings file changed next is the only fault left. It is
    // valid JSON but lacks the other keys.
    write_model_files();
    TempWorkDir::write_file("m/generation_config.json", R"({"eos_token_id": 9})");
    EXPECT_THROW(speech::WhisperTokenizer("m"), speech::SpeechError);
}
