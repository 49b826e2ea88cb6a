#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// The readers under test take files in the working directory, as the
// program hands them: each input is written to a file there first.
// scripts/fuzz starts every target in a scratch directory of its own
// (libFuzzer itself loses track when the working directory changes).
inline void write_input(const std::filesystem::path& file, const uint8_t* data, size_t size)
{
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::string_view as_text(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}
