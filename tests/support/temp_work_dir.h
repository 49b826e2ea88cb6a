#pragma once

#include <filesystem>
#include <string>

// Makes a fresh temporary directory the working directory for the life of
// the object, as every file of the program lives relative to it.
class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Whole file as bytes; empty when missing.
    static std::string read_file(const std::filesystem::path& file);
    static void write_file(const std::filesystem::path& file, const std::string& bytes);
    // Text as the program writes its logs and settings: CRLF line ends on
    // Windows, where they are opened in Notepad, LF elsewhere.
    static std::string native_lines(const std::string& text);

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};
