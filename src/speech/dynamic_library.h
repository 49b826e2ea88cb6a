#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace speech {

// A shared library opened at run time. It is never unloaded: code of it may
// still run on a worker while the process ends.
class DynamicLibrary {
public:
    // Opens `file`: a path, or a bare name for the system's search.
    // Throws SpeechError with the system's reason.
    static std::shared_ptr<DynamicLibrary> open(const std::filesystem::path& file);

    // The exported symbol `name`; throws SpeechError when it is missing.
    void* symbol(const char* name) const;

    const std::filesystem::path& file() const { return file_; }

private:
    DynamicLibrary(void* handle, std::filesystem::path file) : handle_(handle), file_(std::move(file)) {}

    void* handle_;
    std::filesystem::path file_;
};

// Opens the first of `candidates` that opens; throws SpeechError naming
// every candidate tried and why each failed.
std::shared_ptr<DynamicLibrary> open_first_library(const std::vector<std::filesystem::path>& candidates);

// The directory of the running program; empty when it cannot be told.
std::filesystem::path executable_directory();

} // namespace speech
