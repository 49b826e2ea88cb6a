/*
 * Wraps the wide Win32 calls that load a DLL, look up its exports and find the program's own
 * directory. Failed loads and lookups throw SpeechError, while a failed directory query gives an
 * empty path.
 */
#include "speech/dynamic_library.h"

#include "platform/path_text.h"
#include "speech/speech_model.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace speech {

namespace {

std::string last_error_text()
{
    // Read before any other call, since later calls may overwrite the thread's error code.
    const DWORD code = GetLastError();
    // Wide, then UTF-8: the ANSI text would be CP932 on a Japanese Windows.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message =
        length ? path_text(std::filesystem::path(std::wstring(text, length))) : "error " + std::to_string(code);
    // FormatMessageW allocated the buffer; if it failed, text is still null, which LocalFree
    // accepts.
    LocalFree(text);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n'))
        message.pop_back();
    return message;
}

} // namespace

std::shared_ptr<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& file)
{
    // Given a path, the DLLs it needs are looked for beside it first.
    const DWORD flags = file.has_parent_path() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    HMODULE handle = LoadLibraryExW(file.c_str(), nullptr, flags);
    if (!handle)
        throw SpeechError(path_text(file) + ": " + last_error_text());
    // The constructor is private, so std::make_shared cannot be used. No deleter calls
    // FreeLibrary, so symbols stay valid after the last pointer goes.
    return std::shared_ptr<DynamicLibrary>(new DynamicLibrary(handle, file));
}

void* DynamicLibrary::symbol(const char* name) const
{
    auto address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (!address)
        throw SpeechError(std::string(name) + " missing from " + path_text(file_));
    return reinterpret_cast<void*>(address);
}

std::filesystem::path executable_directory()
{
    std::wstring name(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return {};
        // A truncated name returns the full buffer size. A 300-character path fills 260, the
        // buffer doubles to 520, and then 300 < 520 ends the loop.
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

} // namespace speech
