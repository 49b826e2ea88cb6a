/*
 * Transcribes audio through libvosk, which is opened at run time rather than linked.
 * load_vosk_model fetches the process-wide function table, loads the folder and wraps the result;
 * that model then makes one recogniser per recording. Each recogniser gathers the text of finished
 * utterances in settled_ as audio is fed, and final_text closes the recording. Shared pointers run
 * from recogniser to model to function table, so whatever is still in use stays loaded.
 */
#include "speech/vosk_model.h"

#include "platform/path_text.h"
#include "speech/dynamic_library.h"
#include "speech/vosk_result.h"

#include <climits>
#include <mutex>
#include <string>
#include <vector>

namespace speech {

namespace {

namespace fs = std::filesystem;

// libvosk's C interface, declared here as we call it.
struct VoskModel;
struct VoskRecognizer;

// The library's functions, filled in by open_api before the table is shared as const. The
// signatures must match libvosk's own, as the casts in bind hide any difference.
struct VoskApi {
    VoskModel* (*model_new)(const char* model_path);
    void (*model_free)(VoskModel* model);
    VoskRecognizer* (*recognizer_new)(VoskModel* model, float sample_rate);
    int (*recognizer_accept_waveform)(VoskRecognizer* recognizer, const char* data, int length_bytes);
    const char* (*recognizer_result)(VoskRecognizer* recognizer);
    const char* (*recognizer_partial_result)(VoskRecognizer* recognizer);
    const char* (*recognizer_final_result)(VoskRecognizer* recognizer);
    void (*recognizer_free)(VoskRecognizer* recognizer);
    void (*set_log_level)(int log_level);

    std::shared_ptr<DynamicLibrary> library;   // never unloaded while the functions may be called
};

// Function is deduced from the field, so the address is cast to exactly the type declared in
// VoskApi.
template <typename Function>
void bind(const DynamicLibrary& library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(library.symbol(name));
}

std::shared_ptr<const VoskApi> open_api()
{
    std::vector<fs::path> candidates;
    // The copy beside the program comes first; the bare name leaves the search to the system.
    if (const fs::path here = executable_directory(); !here.empty())
        candidates.push_back(here / vosk_library_name());
    candidates.emplace_back(vosk_library_name());

    auto api = std::make_shared<VoskApi>();
    api->library = open_first_library(candidates);
    const DynamicLibrary& library = *api->library;
    bind(library, api->model_new, "vosk_model_new");
    bind(library, api->model_free, "vosk_model_free");
    bind(library, api->recognizer_new, "vosk_recognizer_new");
    bind(library, api->recognizer_accept_waveform, "vosk_recognizer_accept_waveform");
    bind(library, api->recognizer_result, "vosk_recognizer_result");
    bind(library, api->recognizer_partial_result, "vosk_recognizer_partial_result");
    bind(library, api->recognizer_final_result, "vosk_recognizer_final_result");
    bind(library, api->recognizer_free, "vosk_recognizer_free");
    bind(library, api->set_log_level, "vosk_set_log_level");
    // No progress lines on standard error at every model load; warnings
    // and errors (why a directory holds no model) still go there.
    api->set_log_level(-1);
    return api;
}

std::shared_ptr<const VoskApi> vosk_api()
{
    struct Cache {
        std::mutex mutex;
        std::shared_ptr<const VoskApi> api;
    };
    // Never destroyed: a worker may still load a model while the process ends.
    static Cache& cache = *new Cache;
    // Held during the opening, so threads arriving together share one table. A throw leaves the
    // cache empty, and the next call tries again.
    std::lock_guard lock(cache.mutex);
    if (!cache.api)
        cache.api = open_api();
    return cache.api;
}

// Wraps one libvosk recogniser, which it owns and frees. It takes audio until final_text sets
// finished_; after that the text no longer changes. It has no lock, so calls on one object must
// not overlap.
class VoskRecognizerImpl : public Recognizer {
public:
    VoskRecognizerImpl(std::shared_ptr<const VoskApi> api, std::shared_ptr<const Model> model,
                       VoskRecognizer* recognizer)
        : api_(std::move(api)), model_(std::move(model)), recognizer_(recognizer)
    {
    }

    // The body runs before the members are destroyed, so the model and the library are still held
    // while the recogniser is freed.
    ~VoskRecognizerImpl() override { api_->recognizer_free(recognizer_); }

    VoskRecognizerImpl(const VoskRecognizerImpl&) = delete;
    VoskRecognizerImpl& operator=(const VoskRecognizerImpl&) = delete;

    void accept(const std::int16_t* samples, std::size_t count) override
    {
        if (finished_)
            throw SpeechError("audio fed after the end of the recording");
        // libvosk takes the length in bytes as an int. With 2-byte samples and a 32-bit int, the
        // largest block is 1073741823 samples; more would overflow the cast below.
        if (count > static_cast<std::size_t>(INT_MAX) / sizeof(std::int16_t))
            throw SpeechError("audio block too large for the speech recogniser");
        // A positive answer means an utterance has just ended and its result can be fetched, 0
        // means it goes on, and a negative one is a failure.
        const int accepted = api_->recognizer_accept_waveform(
            recognizer_, reinterpret_cast<const char*>(samples), static_cast<int>(count * sizeof(std::int16_t)));
        if (accepted < 0)
            throw SpeechError("the speech recogniser rejected the audio");
        // The utterances follow one another directly, as Vosk writes them.
        if (accepted > 0)
            settled_ += member(api_->recognizer_result(recognizer_), "text");
    }

    std::string settled_text() override { return settled_; }

    std::string partial_text() override
    {
        if (finished_)
            return settled_;
        // The partial words are not added to settled_, because they may still change and come
        // again in the result. With "ab" settled and "c" partial this gives "abc", and settled_
        // stays "ab".
        return settled_ + member(api_->recognizer_partial_result(recognizer_), "partial");
    }

    std::string final_text() override
    {
        // The final result is fetched once, as it flushes the recogniser; asking again would add
        // to the text a second time. Later calls return the stored text.
        if (!finished_) {
            settled_ += member(api_->recognizer_final_result(recognizer_), "text");
            finished_ = true;
        }
        return settled_;
    }

private:
    static std::string member(const char* json, const char* name) { return vosk_result_member(json, name); }

    std::string settled_;
    bool finished_ = false;
    std::shared_ptr<const VoskApi> api_;
    std::shared_ptr<const Model> model_;   // Vosk wants the model to outlive its recognisers
    VoskRecognizer* recognizer_;
};

// Owns a loaded libvosk model. It must itself be held by a shared_ptr, as load_vosk_model
// arranges, because new_recognizer hands out further owners through shared_from_this.
class VoskModelImpl : public Model, public std::enable_shared_from_this<VoskModelImpl> {
public:
    VoskModelImpl(std::shared_ptr<const VoskApi> api, VoskModel* model) : api_(std::move(api)), model_(model) {}

    // Runs only once the last recogniser has let go, since each holds a shared pointer to this
    // object.
    ~VoskModelImpl() override { api_->model_free(model_); }

    VoskModelImpl(const VoskModelImpl&) = delete;
    VoskModelImpl& operator=(const VoskModelImpl&) = delete;

    std::unique_ptr<Recognizer> new_recognizer(float sample_rate) override
    {
        VoskRecognizer* recognizer = api_->recognizer_new(model_, sample_rate);
        if (!recognizer)
            throw SpeechError("speech recogniser not created for " + std::to_string(static_cast<long>(sample_rate)) + " Hz");
        return std::make_unique<VoskRecognizerImpl>(api_, shared_from_this(), recognizer);
    }

private:
    std::shared_ptr<const VoskApi> api_;
    VoskModel* model_;   // never null
};

} // namespace

const char* vosk_library_name()
{
#ifdef _WIN32
    return "libvosk.dll";
#else
    return "libvosk.so";
#endif
}

fs::path load_vosk_library()
{
    return vosk_api()->library->file();
}

std::shared_ptr<Model> load_vosk_model(const fs::path& directory)
{
    // Opened before the folder is looked at, so a library that cannot be opened is reported ahead
    // of a missing model.
    auto api = vosk_api();
    // Vosk itself would only print a line and give no model.
    std::error_code ec;
    if (!fs::is_directory(directory, ec))
        throw SpeechError("speech model directory not found: " + path_text(directory));
    VoskModel* model = api->model_new(directory.string().c_str());
    if (!model)
        throw SpeechError("speech model not loadable from directory: " + path_text(directory));
    return std::make_shared<VoskModelImpl>(std::move(api), model);
}

} // namespace speech
