#pragma once

#include "speech/onnx_session.h"
#include "speech/whisper_tokenizer.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace speech {

// Greedy decoding with Whisper's merged decoder graph: the first step reads
// the prompt with an empty cache, every later step one token with the keys
// and values of the steps before.
class WhisperDecoder {
public:
    // Throws SpeechError when the graph lacks the inputs the decoding feeds.
    WhisperDecoder(const std::filesystem::path& file, const WhisperTokenizer& tokenizer, int heads, int head_size);

    // At most this many tokens of text for one 30 s window.
    static constexpr int max_tokens = 224;

    // The text tokens for the encoder's states of one window, without the
    // prompt and the end. Safe to call from many threads at once.
    std::vector<std::int64_t> decode(const OnnxValue& encoder_states) const;

private:
    enum class Input { ids, encoder_states, cache_branch, past };

    OnnxSession session_;
    const WhisperTokenizer& tokenizer_;
    int heads_;
    int head_size_;
    std::vector<Input> inputs_;
    std::vector<std::size_t> past_source_;   // per input: the output that feeds it next step
    std::vector<bool> past_is_encoder_;      // per input: cross-attention, fixed after the first step
    std::size_t logits_ = 0;
};

} // namespace speech
