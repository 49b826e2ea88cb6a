#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct OrtApi;
struct OrtSession;
struct OrtValue;

namespace speech {

// ONNX Runtime's file name on this platform.
const char* onnx_runtime_library_name();

// Opens ONNX Runtime once per process: first beside the running program,
// then through the system's search path. Returns where it was found.
// Throws SpeechError naming every place tried; a later call tries again.
std::filesystem::path load_onnx_runtime();

// A tensor, owned: its values and its shape.
class OnnxValue {
public:
    OnnxValue() = default;
    OnnxValue(const OrtApi* api, OrtValue* value) : api_(api), value_(value) {}
    ~OnnxValue();
    OnnxValue(OnnxValue&& other) noexcept;
    OnnxValue& operator=(OnnxValue&& other) noexcept;
    OnnxValue(const OnnxValue&) = delete;
    OnnxValue& operator=(const OnnxValue&) = delete;

    OrtValue* get() const { return value_; }
    std::vector<std::int64_t> shape() const;
    const float* floats() const;

private:
    const OrtApi* api_ = nullptr;
    OrtValue* value_ = nullptr;
};

// One loaded ONNX graph. run() may be called from many threads at once.
class OnnxSession {
public:
    // Throws SpeechError naming the file when it cannot be loaded.
    explicit OnnxSession(const std::filesystem::path& file);
    ~OnnxSession();
    OnnxSession(const OnnxSession&) = delete;
    OnnxSession& operator=(const OnnxSession&) = delete;

    const std::vector<std::string>& input_names() const { return input_names_; }
    const std::vector<std::string>& output_names() const { return output_names_; }

    // Tensors that view the caller's buffer, which must outlive the value.
    OnnxValue view(float* data, const std::vector<std::int64_t>& shape) const;
    OnnxValue view(std::int64_t* data, const std::vector<std::int64_t>& shape) const;
    OnnxValue view(bool* data, const std::vector<std::int64_t>& shape) const;

    // Feeds `inputs` in the order of input_names() and gives every output
    // in the order of output_names(). Throws SpeechError.
    std::vector<OnnxValue> run(const std::vector<const OnnxValue*>& inputs) const;

private:
    OnnxValue view_bytes(void* data, std::size_t bytes, const std::vector<std::int64_t>& shape, int type) const;

    std::shared_ptr<const struct OnnxRuntime> runtime_;
    OrtSession* session_ = nullptr;
    std::vector<std::string> input_names_;
    std::vector<std::string> output_names_;
};

} // namespace speech
