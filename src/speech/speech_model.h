#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace speech {

// A speech library or model that cannot be used; the message says which and why.
struct SpeechError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One recogniser per recording. It speaks text: the words heard, in order,
// as the recogniser writes them (a recogniser may separate words by spaces).
class Recognizer {
public:
    virtual ~Recognizer() = default;
    // Feeds 16-bit PCM samples at the rate the recogniser was made for.
    // Throws SpeechError when the recogniser rejects the audio.
    virtual void accept(const std::int16_t* samples, std::size_t count) = 0;
    // The words of the utterances finished so far; later calls only ever
    // append to what an earlier call gave.
    virtual std::string settled_text() = 0;
    // The settled words and the current utterance as heard so far; the
    // latter may still change.
    virtual std::string partial_text() = 0;
    // Ends the audio: the words of everything fed. No audio after it.
    virtual std::string final_text() = 0;
};

// A loaded model; many recognisers may use it at once.
class Model {
public:
    virtual ~Model() = default;
    // Throws SpeechError when no recogniser can be made.
    virtual std::unique_ptr<Recognizer> new_recognizer(float sample_rate) = 0;
};

// Loads the model of a directory; throws SpeechError naming the directory.
using ModelLoader = std::function<std::shared_ptr<Model>(const std::filesystem::path& directory)>;

// The model of the process: loaded at the first get(), then shared by every
// check. A failed load is tried again at the next get(), so a model
// installed during a run is picked up.
class SharedModel {
public:
    // Without a directory, each load looks for the first known model
    // present in the working folder (the default model's folder when none is).
    explicit SharedModel(ModelLoader loader, std::filesystem::path directory = {});

    static std::filesystem::path default_directory();   // the default model's folder

    std::shared_ptr<Model> get();   // throws SpeechError
    int loads() const;              // successful loads so far

    // Given out by get() while the model cannot be loaded, instead of the
    // failure: for a run the operator chose to make without it. Null again:
    // a missing model fails.
    void set_stand_in(std::shared_ptr<Model> stand_in);

private:
    ModelLoader loader_;
    std::filesystem::path directory_;
    mutable std::mutex mutex_;
    std::shared_ptr<Model> model_;
    std::shared_ptr<Model> stand_in_;
    int loads_ = 0;
};

} // namespace speech
