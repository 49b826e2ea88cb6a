#pragma once

#include <filesystem>
#include <string>

// A path as UTF-8 text, for messages and logs: the narrow form is the system's
// code page on Windows, never UTF-8.
inline std::string path_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
