#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace speech {

// Reads a recording block by block as one channel: the average of all of
// its channels, as 16-bit samples at the file's own rate.
class WavReader {
public:
    // Throws std::runtime_error when the file is no readable WAV file.
    explicit WavReader(const std::filesystem::path& file);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    int rate() const { return rate_; }

    // Up to `frames` frames into `block` (resized to what was read); 0 at
    // the end of the file. Throws std::runtime_error when reading fails.
    std::size_t read(std::vector<std::int16_t>& block, std::size_t frames);

private:
    struct File;
    std::unique_ptr<File> file_;
    int rate_ = 0;
    int channels_ = 0;
    std::vector<std::int16_t> interleaved_;
};

// The path of a file name in UTF-8, as the checker keeps it.
std::filesystem::path utf8_path(const std::string& utf8);

} // namespace speech
