/*
 * Opens shared libraries and looks up symbols through the dlopen interface, with SpeechError for
 * failures, and finds the program's directory from /proc.
 */
#include "speech/dynamic_library.h"

#include "speech/speech_model.h"

#include <dlfcn.h>

namespace speech {

std::shared_ptr<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& file)
{
    // RTLD_LOCAL: the library's own C++ runtime symbols stay out of ours.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror() also clears it, so the message is fetched once and kept; it may be
        // null.
        const char* reason = dlerror();
        throw SpeechError(reason ? reason : "cannot open " + file.string());
    }
    return std::shared_ptr<DynamicLibrary>(new DynamicLibrary(handle, file));
}

void* DynamicLibrary::symbol(const char* name) const
{
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address)
        throw SpeechError(std::string(name) + " missing from " + file_.string());
    return address;
}

std::filesystem::path executable_directory()
{
    std::error_code ec;
    // With the error code, an unreadable link gives an empty path instead of an exception.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

} // namespace speech
