/*
 * Turns the encoder's states of one window into text tokens, running the decoder graph once per
 * token and taking the highest logit still allowed. The constructor maps every graph input to its
 * source, and decode() follows that map to list each run's inputs in the graph's order. Whole
 * output lists are kept between steps because the next run takes its cache from them by pointer.
 * The tokenizer is held by reference and must outlive the decoder.
 */
#include "speech/whisper_decoder.h"

#include "speech/speech_model.h"

#include <algorithm>
#include <limits>

namespace speech {

namespace {

std::size_t index_of(const std::vector<std::string>& names, const std::string& name, const std::string& graph)
{
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        throw SpeechError("speech model graph " + graph + " lacks " + name);
    return static_cast<std::size_t>(found - names.begin());
}

// Whether the last tokens repeat one short piece over and over: the
// decoder's way of running on when it hears nothing more.
std::size_t repeated_tail(const std::vector<std::int64_t>& tokens)
{
    constexpr std::size_t repeats = 4;
    // Shortest period first, and four copies must stand at the very end. For a tail 7 8 7 8 7 8 7
    // 8, period 1 fails; period 2 finds each token equal to the one two places before and returns
    // 6, the number of tokens to drop, so a single 7 8 stays.
    for (std::size_t period = 1; period <= 16 && period * repeats <= tokens.size(); ++period) {
        const std::size_t start = tokens.size() - period * repeats;
        bool periodic = true;
        for (std::size_t i = start + period; i < tokens.size() && periodic; ++i)
            periodic = tokens[i] == tokens[i - period];
        if (periodic)
            return period * (repeats - 1);   // keep one of them
    }
    return 0;
}

} // namespace

WhisperDecoder::WhisperDecoder(const std::filesystem::path& file, const WhisperTokenizer& tokenizer, int heads,
                               int head_size)
    : session_(file), tokenizer_(tokenizer), heads_(heads), head_size_(head_size)
{
    const std::string graph = file.filename().string();
    // The three vectors grow together, one entry per graph input, so an index means the same input
    // in each. Inputs that are no cache keep the defaults 0 and false, which decode() does not
    // read.
    for (const std::string& name : session_.input_names()) {
        std::size_t source = 0;
        bool encoder = false;
        if (name == "input_ids") {
            inputs_.push_back(Input::ids);
        } else if (name == "encoder_hidden_states") {
            inputs_.push_back(Input::encoder_states);
        } else if (name == "use_cache_branch") {
            inputs_.push_back(Input::cache_branch);
        } else if (name.starts_with("past_key_values.")) {
            inputs_.push_back(Input::past);
            // The prefix is 16 characters long, so past_key_values.0.decoder.key is fed from the
            // output present.0.decoder.key.
            source = index_of(session_.output_names(), "present." + name.substr(16), graph);
            encoder = name.find(".encoder.") != std::string::npos;
        } else {
            throw SpeechError("speech model graph " + graph + " has an unknown input " + name);
        }
        past_source_.push_back(source);
        past_is_encoder_.push_back(encoder);
    }
    logits_ = index_of(session_.output_names(), "logits", graph);
    // The index is dropped: this call is here for its throw when the graph has no such input.
    index_of(session_.input_names(), "use_cache_branch", graph);
}

std::vector<std::int64_t> WhisperDecoder::decode(const OnnxValue& encoder_states) const
{
    std::vector<std::int64_t> ids = tokenizer_.prompt();
    // A tensor with a zero dimension has no elements, so this float only provides an address and
    // its value does not matter.
    float no_past = 0.0f;
    const OnnxValue empty = session_.view(&no_past, {1, heads_, 0, head_size_});
    std::vector<OnnxValue> first;   // the first step's outputs: the cross-attention cache
    std::vector<OnnxValue> last;    // a later step's outputs
    const std::vector<OnnxValue>* latest = &first;
    std::vector<std::int64_t> text;
    const auto end = tokenizer_.end_of_text();

    for (int step = 0; step < max_tokens; ++step) {
        bool cache_branch = step > 0;
        const OnnxValue ids_value = session_.view(ids.data(), {1, static_cast<std::int64_t>(ids.size())});
        const OnnxValue branch_value = session_.view(&cache_branch, {1});
        std::vector<const OnnxValue*> inputs;
        for (std::size_t i = 0; i < inputs_.size(); ++i) {
            switch (inputs_[i]) {
            case Input::ids: inputs.push_back(&ids_value); break;
            case Input::encoder_states: inputs.push_back(&encoder_states); break;
            case Input::cache_branch: inputs.push_back(&branch_value); break;
            case Input::past:
                // Cross-attention keys and values depend on the encoder's states alone, so those
                // of step 0 serve the whole window. Self-attention ones grow with each token and
                // must come from the newest run.
                if (step == 0)
                    inputs.push_back(&empty);
                else
                    inputs.push_back(&(past_is_encoder_[i] ? first : *latest)[past_source_[i]]);
                break;
            }
        }
        std::vector<OnnxValue> outputs = session_.run(inputs);

        const std::vector<std::int64_t> shape = outputs[logits_].shape();
        // Also ensures that the end token's id is a valid index into a row of logits.
        if (shape.size() != 3 || shape[1] < 1 || shape[2] <= end)
            throw SpeechError("speech model gave logits of an unexpected shape");
        const std::int64_t vocabulary = shape[2];
        // Only the last position predicts the next token. If the first run gives four positions,
        // the copy starts at 3 * vocabulary. Later changes are made to this copy, not to the
        // output.
        std::vector<float> logits(outputs[logits_].floats() + (shape[1] - 1) * vocabulary,
                                  outputs[logits_].floats() + shape[1] * vocabulary);
        constexpr float never = -std::numeric_limits<float>::infinity();
        // Control tokens other than the end would start timestamps, other
        // languages or tasks.
        for (std::int64_t id = tokenizer_.first_special(); id < vocabulary; ++id) {
            if (id != end)
                logits[static_cast<std::size_t>(id)] = never;
        }
        for (const std::int64_t id : tokenizer_.suppressed()) {
            if (id >= 0 && id < vocabulary)
                logits[static_cast<std::size_t>(id)] = never;
        }
        // Holds for the first chosen token only; afterwards these ids may win again.
        if (text.empty()) {
            for (const std::int64_t id : tokenizer_.suppressed_at_start()) {
                if (id >= 0 && id < vocabulary)
                    logits[static_cast<std::size_t>(id)] = never;
            }
        }
        const auto best = static_cast<std::int64_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
        if (best == end)
            break;
        text.push_back(best);
        if (const std::size_t extra = repeated_tail(text)) {
            text.resize(text.size() - extra);
            break;
        }

        // Stored only after the run, whose inputs pointed into these lists. Step 1 still reads its
        // whole cache from first; from step 2 on, last supplies the self-attention part while
        // first must stay untouched.
        if (step == 0) {
            first = std::move(outputs);
            latest = &first;
        } else {
            last = std::move(outputs);
            latest = &last;
        }
        ids = {best};
    }
    return text;
}

} // namespace speech
