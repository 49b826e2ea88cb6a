/*
 * Loads a Whisper model from a directory and takes audio to text through mel features, the encoder
 * graph, the decoder graph and the tokenizer. The runtime is loaded before the model object is
 * built, since its members open their graphs during construction. Recognisers share ownership of
 * the model they came from, and a counter under a mutex limits how many transcriptions work at
 * once.
 */
#include "speech/whisper_model.h"

#include "platform/path_text.h"
#include "speech/log_mel_spectrogram.h"
#include "speech/onnx_session.h"
#include "speech/whisper_decoder.h"
#include "speech/whisper_recognizer.h"
#include "speech/whisper_tokenizer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace speech {

namespace {

namespace fs = std::filesystem;

// The attention shape of the decoder, from config.json.
struct DecoderShape {
    int heads = 0;
    int head_size = 0;
};

DecoderShape decoder_shape(const fs::path& directory)
{
    const fs::path file = directory / "config.json";
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw SpeechError("speech model file not found: " + path_text(file));
    try {
        const nlohmann::json config = nlohmann::json::parse(in);
        const int heads = config.at("decoder_attention_heads").get<int>();
        const int width = config.at("d_model").get<int>();
        // The width is divided evenly among the heads: 384 with 6 heads gives a head size of 64.
        // Testing heads first keeps the remainder from dividing by zero.
        if (heads <= 0 || width <= 0 || width % heads != 0)
            throw SpeechError("speech model file " + path_text(file) + " gives no attention shape");
        return {heads, width / heads};
    } catch (const nlohmann::json::exception& e) {
        throw SpeechError("speech model file not readable: " + path_text(file) + ": " + e.what());
    }
}

// Must be owned by a shared_ptr, because new_recognizer() passes on shared_from_this(); a
// recogniser thus keeps its model alive.
class WhisperModelImpl : public Model, public WhisperTranscriber,
                         public std::enable_shared_from_this<WhisperModelImpl> {
public:
    explicit WhisperModelImpl(const fs::path& directory)
        : tokenizer_(directory),
          encoder_(directory / "onnx" / "encoder_model.onnx"),
          decoder_(directory / "onnx" / "decoder_model_merged.onnx", tokenizer_, decoder_shape(directory).heads,
                   decoder_shape(directory).head_size)
    {
        // transcribe() feeds exactly one value and takes the first output, so both must exist.
        if (encoder_.input_names().size() != 1 || encoder_.output_names().empty())
            throw SpeechError("speech model graph encoder_model.onnx is not a Whisper encoder");
    }

    std::unique_ptr<Recognizer> new_recognizer(float sample_rate) override
    {
        return make_whisper_recognizer(shared_from_this(), sample_rate);
    }

    std::string transcribe(std::span<const float> audio) const override
    {
        // A run of the encoder holds a few hundred MB while it works; more
        // runs at once than cores only add memory, not speed.
        std::unique_lock lock(runs_mutex_);
        run_ended_.wait(lock, [&] { return runs_ < runs_at_once_; });
        ++runs_;
        lock.unlock();
        // Gives the slot back on return and on an exception alike. Otherwise a failed run would
        // stay counted, and once all slots were lost this way every caller would wait for ever.
        struct Release {
            const WhisperModelImpl& model;
            ~Release()
            {
                {
                    std::lock_guard lock(model.runs_mutex_);
                    --model.runs_;
                }
                model.run_ended_.notify_one();
            }
        } release{*this};
        std::vector<float> features = mel_.features(audio);
        const OnnxValue input = encoder_.view(
            features.data(), {1, LogMelSpectrogram::bands, LogMelSpectrogram::frames});
        const std::vector<OnnxValue> states = encoder_.run({&input});
        return tokenizer_.decode(decoder_.decode(states.front()));
    }

private:
    // hardware_concurrency() may return 0 when the number is unknown; at least one slot is needed
    // or the wait would never end.
    const unsigned runs_at_once_ = std::max(1u, std::thread::hardware_concurrency());
    mutable std::mutex runs_mutex_;
    mutable std::condition_variable run_ended_;
    mutable unsigned runs_ = 0;
    // Must stay declared before decoder_, which keeps a reference to it: members are built in this
    // order and destroyed in reverse.
    WhisperTokenizer tokenizer_;
    LogMelSpectrogram mel_;
    OnnxSession encoder_;
    WhisperDecoder decoder_;
};

} // namespace

bool is_whisper_directory(const fs::path& directory)
{
    // With an error code, a path that cannot be examined counts as no model instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(directory / "onnx" / "encoder_model.onnx", ec) &&
           fs::is_regular_file(directory / "vocab.json", ec);
}

std::shared_ptr<Model> load_whisper_model(const fs::path& directory)
{
    load_onnx_runtime();
    std::error_code ec;
    if (!fs::is_directory(directory, ec))
        throw SpeechError("speech model directory not found: " + path_text(directory));
    return std::make_shared<WhisperModelImpl>(directory);
}

} // namespace speech
