/*
 * Runs ONNX graphs through ONNX Runtime's C interface, which is opened at run time and shared by
 * the whole process. The first session or load_onnx_runtime call opens the library, fetches its
 * function table and creates the environment; later ones reuse them. A session reads its input and
 * output names once when it is built, and run pairs the caller's tensors with those names by
 * position. Runtime failures arrive as status objects, which check turns into SpeechError, while
 * OnnxValue releases the tensors.
 */
#include "speech/onnx_session.h"

#include "platform/path_text.h"
#include "speech/dynamic_library.h"
#include "speech/speech_model.h"

#include <onnxruntime_c_api.h>

#include <mutex>
#include <numeric>

namespace speech {

namespace fs = std::filesystem;

// The runtime's function table and the one environment of the process.
struct OnnxRuntime {
    std::shared_ptr<DynamicLibrary> library;   // never unloaded while the functions may be called
    const OrtApi* api = nullptr;
    OrtEnv* env = nullptr;                      // never released: sessions may outlive any owner
    OrtMemoryInfo* cpu = nullptr;
};

namespace {

// Takes over the status: null means success, anything else is released here and thrown as
// SpeechError. Callers that hold another runtime object must release it before calling this.
void check(const OrtApi* api, OrtStatus* status, const std::string& what)
{
    if (!status)
        return;
    // The message text belongs to the status, so it is copied before the release.
    std::string message = what + ": " + api->GetErrorMessage(status);
    api->ReleaseStatus(status);
    throw SpeechError(message);
}

std::shared_ptr<const OnnxRuntime> open_runtime()
{
    std::vector<fs::path> candidates;
    // An unknown program directory is skipped, leaving just the bare name for the system's search.
    if (const fs::path here = executable_directory(); !here.empty())
        candidates.push_back(here / onnx_runtime_library_name());
    candidates.emplace_back(onnx_runtime_library_name());

    auto runtime = std::make_shared<OnnxRuntime>();
    runtime->library = open_first_library(candidates);
    using GetApiBase = const OrtApiBase* (*)();
    const auto get_api_base = reinterpret_cast<GetApiBase>(runtime->library->symbol("OrtGetApiBase"));
    const OrtApiBase* base = get_api_base();
    // GetApi gives null when the library is older than the headers this was built with, so the
    // version is settled before any function of the table is used.
    runtime->api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
    if (!runtime->api)
        throw SpeechError(runtime->library->file().string() + " does not serve ONNX Runtime's API version " +
                          std::to_string(ORT_API_VERSION));
    const OrtApi* api = runtime->api;
    check(api, api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "brenvik", &runtime->env), "ONNX Runtime not started");
    check(api, api->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &runtime->cpu),
          "ONNX Runtime not started");
    return runtime;
}

std::shared_ptr<const OnnxRuntime> onnx_runtime()
{
    struct Cache {
        std::mutex mutex;
        std::shared_ptr<const OnnxRuntime> runtime;
    };
    // Never destroyed: a worker may still run a session while the process ends.
    static Cache& cache = *new Cache;
    // Held during the opening, so simultaneous first callers get one runtime. When open_runtime
    // throws, the cache stays empty and the next call tries again.
    std::lock_guard lock(cache.mutex);
    if (!cache.runtime)
        cache.runtime = open_runtime();
    return cache.runtime;
}

std::vector<std::string> names(const OrtApi* api, OrtSession* session, bool inputs)
{
    // The default allocator belongs to the runtime and is not released here.
    OrtAllocator* allocator = nullptr;
    check(api, api->GetAllocatorWithDefaultOptions(&allocator), "no allocator");
    std::size_t count = 0;
    check(api, inputs ? api->SessionGetInputCount(session, &count) : api->SessionGetOutputCount(session, &count),
          "graph not readable");
    std::vector<std::string> result;
    for (std::size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        check(api, inputs ? api->SessionGetInputName(session, i, allocator, &name)
                          : api->SessionGetOutputName(session, i, allocator, &name),
              "graph not readable");
        // The runtime allocated the name, so it is copied and then handed back to the same
        // allocator.
        result.emplace_back(name);
        check(api, api->AllocatorFree(allocator, name), "graph not readable");
    }
    return result;
}

} // namespace

const char* onnx_runtime_library_name()
{
#ifdef _WIN32
    return "onnxruntime.dll";
#else
    return "libonnxruntime.so.1";
#endif
}

fs::path load_onnx_runtime()
{
    return onnx_runtime()->library->file();
}

OnnxValue::~OnnxValue()
{
    if (value_)
        api_->ReleaseValue(value_);
}

OnnxValue::OnnxValue(OnnxValue&& other) noexcept : api_(other.api_), value_(other.value_)
{
    // Leaves the source empty, so the tensor is released once.
    other.value_ = nullptr;
}

OnnxValue& OnnxValue::operator=(OnnxValue&& other) noexcept
{
    // Without this test, moving a value onto itself would release the tensor it should keep.
    if (this != &other) {
        if (value_)
            api_->ReleaseValue(value_);
        api_ = other.api_;
        value_ = other.value_;
        other.value_ = nullptr;
    }
    return *this;
}

std::vector<std::int64_t> OnnxValue::shape() const
{
    OrtTensorTypeAndShapeInfo* info = nullptr;
    check(api_, api_->GetTensorTypeAndShape(value_, &info), "tensor not readable");
    std::size_t count = 0;
    std::vector<std::int64_t> dims;
    // The status is kept rather than checked at once, because check may throw and info has to be
    // released first. dims is sized between the two calls, since GetDimensions fills a buffer of
    // the caller's.
    OrtStatus* status = api_->GetDimensionsCount(info, &count);
    if (!status) {
        dims.resize(count);
        status = api_->GetDimensions(info, dims.data(), count);
    }
    api_->ReleaseTensorTypeAndShapeInfo(info);
    check(api_, status, "tensor not readable");
    return dims;
}

// The pointer leads into the tensor's own memory and is valid only while this value holds the
// tensor. The element type is not checked, so the tensor must hold floats.
const float* OnnxValue::floats() const
{
    void* data = nullptr;
    check(api_, api_->GetTensorMutableData(value_, &data), "tensor not readable");
    return static_cast<const float*>(data);
}

OnnxSession::OnnxSession(const fs::path& file) : runtime_(onnx_runtime())
{
    const OrtApi* api = runtime_->api;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        throw SpeechError("speech model file not found: " + path_text(file));
    // The options live until the session has been created. Each step below runs only if the one
    // before gave no status, so at most one error is pending when the options are released and
    // check may throw.
    OrtSessionOptions* options = nullptr;
    check(api, api->CreateSessionOptions(&options), "ONNX session options");
    // One thread per run: lines transcribe side by side, each on its own
    // worker, and no pool spins between runs.
    OrtStatus* status = api->SetIntraOpNumThreads(options, 1);
    if (!status)
        status = api->SetInterOpNumThreads(options, 1);
    if (!status)
        status = api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL);

    // c_str() gives wide characters on Windows and narrow ones elsewhere, which is what the
    // runtime expects for paths on each platform.
    if (!status)
        status = api->CreateSession(runtime_->env, file.c_str(), options, &session_);
    api->ReleaseSessionOptions(options);
    check(api, status, "speech model not loadable from " + path_text(file));
    // The destructor does not run for an object whose constructor throws, so the session is
    // released by hand here.
    try {
        input_names_ = names(api, session_, true);
        output_names_ = names(api, session_, false);
    } catch (...) {
        api->ReleaseSession(session_);
        throw;
    }
}

OnnxSession::~OnnxSession()
{
    // runtime_ is still held at this point, so the function table and its library are there for
    // the call.
    runtime_->api->ReleaseSession(session_);
}

// Wraps the caller's memory without copying it. The type is a plain int so that the header can do
// without the runtime's own header; callers pass ONNX_TENSOR_ELEMENT_DATA_TYPE values.
OnnxValue OnnxSession::view_bytes(void* data, std::size_t bytes, const std::vector<std::int64_t>& shape,
                                  int type) const
{
    const OrtApi* api = runtime_->api;
    OrtValue* value = nullptr;
    check(api,
          api->CreateTensorWithDataAsOrtValue(runtime_->cpu, data, bytes, shape.data(), shape.size(),
                                              static_cast<ONNXTensorElementDataType>(type), &value),
          "tensor not made");
    return OnnxValue(api, value);
}

namespace {

// The product of the dimensions: {2, 3, 4} gives 24, and an empty shape gives 1, the size of a
// scalar. The std::int64_t seed keeps the product in 64 bits.
std::size_t elements(const std::vector<std::int64_t>& shape)
{
    return static_cast<std::size_t>(std::accumulate(shape.begin(), shape.end(), std::int64_t{1}, std::multiplies<>()));
}

} // namespace

OnnxValue OnnxSession::view(float* data, const std::vector<std::int64_t>& shape) const
{
    // The runtime wants the length in bytes: a {1, 80} shape of 4-byte floats gives 320. The
    // buffer must hold at least that much.
    return view_bytes(data, elements(shape) * sizeof(float), shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

OnnxValue OnnxSession::view(std::int64_t* data, const std::vector<std::int64_t>& shape) const
{
    return view_bytes(data, elements(shape) * sizeof(std::int64_t), shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

OnnxValue OnnxSession::view(bool* data, const std::vector<std::int64_t>& shape) const
{
    return view_bytes(data, elements(shape) * sizeof(bool), shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL);
}

std::vector<OnnxValue> OnnxSession::run(const std::vector<const OnnxValue*>& inputs) const
{
    const OrtApi* api = runtime_->api;
    // Names and values are paired by index below, so a differing count would read past one of the
    // lists.
    if (inputs.size() != input_names_.size())
        throw SpeechError("speech model given " + std::to_string(inputs.size()) + " inputs for " +
                          std::to_string(input_names_.size()));
    // These pointers borrow from input_names_, which does not change after construction, so
    // concurrent runs can read it without a lock.
    std::vector<const char*> in_names;
    std::vector<const OrtValue*> in_values;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        in_names.push_back(input_names_[i].c_str());
        in_values.push_back(inputs[i]->get());
    }
    std::vector<const char*> out_names;
    for (const std::string& name : output_names_)
        out_names.push_back(name.c_str());
    // Null entries ask the runtime to allocate the outputs itself, so their shapes need not be
    // known beforehand.
    std::vector<OrtValue*> out_values(out_names.size(), nullptr);
    check(api,
          api->Run(session_, nullptr, in_names.data(), in_values.data(), in_values.size(), out_names.data(),
                   out_names.size(), out_values.data()),
          "speech model run failed");
    std::vector<OnnxValue> outputs;
    // From here each OnnxValue owns its output and releases it.
    for (OrtValue* value : out_values)
        outputs.emplace_back(api, value);
    return outputs;
}

} // namespace speech
