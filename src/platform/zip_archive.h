#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reads a .zip made by the usual tools: stored and deflated entries, no
// encryption, no ZIP64. Names are checked before anything is written, so
// an archive cannot place a file outside the folder it is unpacked into.
class ZipArchive {
public:
    // Not a zip this reader can unpack, or one that breaks its own index.
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct Entry {
        std::string name;           // '/' separated, as stored
        std::uint64_t size = 0;     // unpacked
        std::uint64_t packed = 0;
        std::uint16_t method = 0;   // 0 stored, 8 deflated
        std::uint32_t crc = 0;
        std::uint64_t header_offset = 0;
        bool directory() const { return !name.empty() && name.back() == '/'; }
    };

    // Bounds on what one archive may hold.
    static constexpr std::size_t kMaxEntries = 100000;
    static constexpr std::uint64_t kMaxTotalSize = 8ULL << 30;

    // Reads the central directory. Throws Error, or
    // std::filesystem::filesystem_error when the file cannot be read.
    explicit ZipArchive(std::filesystem::path file);

    const std::vector<Entry>& entries() const { return entries_; }
    std::uint64_t total_size() const { return total_size_; }

    // Unpacks one file entry to `target`, checking its length and CRC.
    // `written` is told the bytes as they are written and may return false
    // to stop (Error "cancelled"). Throws Error, or
    // std::filesystem::filesystem_error when `target` cannot be written.
    void extract(const Entry& entry, const std::filesystem::path& target,
                 const std::function<bool(std::uint64_t bytes)>& written) const;

private:
    std::filesystem::path file_;
    std::vector<Entry> entries_;
    std::uint64_t total_size_ = 0;
};

// A relative path of plain names: no absolute path, drive or backslash, no
// "." or ".." part, no empty name and no control character.
bool is_safe_zip_name(std::string_view name);
