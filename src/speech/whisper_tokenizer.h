#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace speech {

// Whisper's tokens: the ids the decoding starts with and must avoid, read
// from the model's generation settings, and the byte-level BPE pieces the
// text is made of.
class WhisperTokenizer {
public:
    // Reads vocab.json, added_tokens.json and generation_config.json of
    // `directory`. Throws SpeechError naming a file that is missing or
    // unreadable, or a token the decoding needs that it lacks.
    explicit WhisperTokenizer(const std::filesystem::path& directory);

    // <|startoftranscript|> <|ja|> <|transcribe|> <|notimestamps|>
    const std::vector<std::int64_t>& prompt() const { return prompt_; }
    std::int64_t end_of_text() const { return end_of_text_; }
    // Never written; and only after the first token of a text.
    const std::vector<std::int64_t>& suppressed() const { return suppressed_; }
    const std::vector<std::int64_t>& suppressed_at_start() const { return suppressed_at_start_; }
    // Ids from here on are control tokens, never text.
    std::int64_t first_special() const { return first_special_; }

    // The UTF-8 text of text tokens; control tokens are left out.
    std::string decode(std::span<const std::int64_t> tokens) const;

private:
    std::vector<std::string> pieces_;   // bytes of each text token by id
    std::vector<std::int64_t> prompt_;
    std::vector<std::int64_t> suppressed_;
    std::vector<std::int64_t> suppressed_at_start_;
    std::int64_t end_of_text_ = 0;
    std::int64_t first_special_ = 0;
};

} // namespace speech
