/*
 * Indexes a zip from its central directory and unpacks single entries, holding the data to what
 * the index claims. The constructor finds the end record, walks the directory and refuses the
 * whole archive at the first entry it cannot accept, so the entry list and total are complete once
 * an object exists. extract opens the file anew on each call, steps over the local header and
 * passes stored or inflated bytes through one lambda that counts, checksums, writes and reports
 * them. Total length and CRC are settled after the last byte, so a call that throws may leave a
 * partial target.
 */
#include "platform/zip_archive.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

namespace {

// Signatures as little-endian numbers: the bytes 50 4b 05 06 in the file read as 0x06054b50.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

std::uint16_t u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const unsigned char* p)
{
    // Each byte is widened before its shift; as a plain int, p[3] << 24 could reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::filesystem::filesystem_error read_error(const std::filesystem::path& file)
{
    return std::filesystem::filesystem_error("cannot read", file, std::make_error_code(std::errc::io_error));
}

// Returns exactly `size` bytes or throws, so callers index into the result without checking its
// length.
std::vector<unsigned char> read_at(std::ifstream& in, const std::filesystem::path& file, std::uint64_t offset,
                                   std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size))
        throw read_error(file);
    return bytes;
}

std::FILE* open_for_writing(const std::filesystem::path& file)
{
#ifdef _WIN32
    return _wfopen(file.c_str(), L"wb");
#else
    return std::fopen(file.c_str(), "wb");
#endif
}

// Closes on every path; a failed write throws with errno's word.
class OutFile {
public:
    explicit OutFile(const std::filesystem::path& file) : file_(file), out_(open_for_writing(file))
    {
        if (!out_)
            fail("cannot create");
    }
    ~OutFile()
    {
        if (out_)
            std::fclose(out_);
    }
    void write(const unsigned char* data, std::size_t size)
    {
        if (size && std::fwrite(data, 1, size, out_) != size)
            fail("cannot write");
    }
    void close()
    {
        // Cleared before fclose, so the destructor does not close the stream a second time when
        // this throws. fclose writes out what stdio still buffers, so a full disk may show only
        // here.
        std::FILE* out = out_;
        out_ = nullptr;
        if (std::fclose(out) != 0)
            fail("cannot write");
    }

private:
    [[noreturn]] void fail(const char* what)
    {
        throw std::filesystem::filesystem_error(what, file_, std::error_code(errno, std::generic_category()));
    }
    std::filesystem::path file_;
    std::FILE* out_;
};

} // namespace

bool is_safe_zip_name(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    // One trailing slash marks a directory and is dropped before the split: "a/" passes, while
    // "a//" still has an empty part and fails.
    if (name.back() == '/')
        name.remove_suffix(1);
    if (name.empty())
        return false;
    for (char c : name) {
        // Without the cast, UTF-8 bytes above 0x7f would be negative where char is signed and
        // count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\' || c == ':')
            return false;
    }
    std::size_t start = 0;
    // With <= an empty last part is still seen. For "a/b" start goes 0, 2, 4 and the loop ends, as
    // 4 is past the size of 3.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

ZipArchive::ZipArchive(std::filesystem::path file) : file_(std::move(file))
{
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        throw read_error(file_);
    in.seekg(0, std::ios::end);
    const auto length = static_cast<std::uint64_t>(in.tellg());
    // 22 bytes is an end record without a comment, the least a zip can hold.
    if (length < 22)
        throw Error("too short to be a zip");
    // The end record sits within the last 64 KiB (its comment) + 22 bytes.
    const std::uint64_t tail_size = std::min<std::uint64_t>(length, 65535 + 22);
    const auto tail = read_at(in, file_, length - tail_size, static_cast<std::size_t>(tail_size));
    // Searches backwards from the last offset that has 22 bytes behind it, so the fixed fields
    // read below stay inside tail. In a 22-byte file end starts at 1 and only offset 0 is tried.
    std::size_t end = tail.size() - 22 + 1;
    bool found = false;
    while (end-- > 0) {
        if (u32(&tail[end]) == kEndSignature) {
            found = true;
            break;
        }
    }
    if (!found)
        throw Error("no zip end record");
    const unsigned char* e = &tail[end];
    const std::uint16_t count = u16(e + 10);
    const std::uint32_t directory_size = u32(e + 12);
    const std::uint32_t directory_offset = u32(e + 16);
    if (count == 0xffff || directory_offset == 0xffffffff)
        throw Error("ZIP64 archives are not supported");
    // Disk number, disk of the directory and entries on this disk; an archive in one piece has 0,
    // 0 and the full count.
    if (u16(e + 4) != 0 || u16(e + 6) != 0 || u16(e + 8) != count)
        throw Error("split archives are not supported");
    if (count > kMaxEntries)
        throw Error("too many entries");
    // Added in 64 bits, since two 32-bit values could wrap. Passing this also bounds the directory
    // buffer by the file's length.
    if (std::uint64_t(directory_offset) + directory_size > length)
        throw Error("central directory beyond the end of the file");
    const auto directory = read_at(in, file_, directory_offset, directory_size);
    std::size_t at = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (at + 46 > directory.size() || u32(&directory[at]) != kCentralSignature)
            throw Error("broken central directory");
        const unsigned char* c = &directory[at];
        Entry entry;
        const std::uint16_t flags = u16(c + 8);
        entry.method = u16(c + 10);
        entry.crc = u32(c + 16);
        entry.packed = u32(c + 20);
        entry.size = u32(c + 24);
        const std::size_t name_length = u16(c + 28);
        const std::size_t extra_length = u16(c + 30);
        const std::size_t comment_length = u16(c + 32);
        entry.header_offset = u32(c + 42);
        // The three variable lengths are checked before the name is copied and before `at` moves
        // to the next record.
        if (at + 46 + name_length + extra_length + comment_length > directory.size())
            throw Error("broken central directory");
        entry.name.assign(reinterpret_cast<const char*>(c + 46), name_length);
        at += 46 + name_length + extra_length + comment_length;
        if (flags & 1)
            throw Error("encrypted entry: " + entry.name);
        if (entry.packed == 0xffffffff || entry.size == 0xffffffff || entry.header_offset == 0xffffffff)
            throw Error("ZIP64 archives are not supported");
        if (!is_safe_zip_name(entry.name))
            throw Error("unsafe entry name: " + entry.name);
        if (entry.method != 0 && entry.method != 8)
            throw Error("unsupported compression method " + std::to_string(entry.method) + ": " + entry.name);
        if (entry.method == 0 && entry.packed != entry.size)
            throw Error("stored entry of two lengths: " + entry.name);
        // A lower bound: the local header's name and extra lengths are not known yet. extract
        // meets any remaining overrun as a short read.
        if (entry.header_offset + 30 + entry.packed > length)
            throw Error("entry beyond the end of the file: " + entry.name);
        // Adds up the sizes the index claims; extract keeps each entry to its claim, so the limit
        // holds for the real output too.
        total_size_ += entry.size;
        if (total_size_ > kMaxTotalSize)
            throw Error("the archive unpacks to more than " + std::to_string(kMaxTotalSize >> 30) + " GiB");
        entries_.push_back(std::move(entry));
    }
}

void ZipArchive::extract(const Entry& entry, const std::filesystem::path& target,
                         const std::function<bool(std::uint64_t bytes)>& written) const
{
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        throw read_error(file_);
    const auto local = read_at(in, file_, entry.header_offset, 30);
    if (u32(local.data()) != kLocalSignature)
        throw Error("broken local header: " + entry.name);
    // The local header has its own name and extra lengths, and the extra field may differ from the
    // directory's, so the data is located from these. With offset 0, a 5-byte name and no extra,
    // data starts at 35.
    const std::uint64_t data_offset = entry.header_offset + 30 + u16(&local[26]) + u16(&local[28]);
    in.clear();
    in.seekg(static_cast<std::streamoff>(data_offset));

    // Creating the target truncates an existing file, so it waits until the local header has been
    // accepted.
    OutFile out(target);
    std::vector<unsigned char> input(64 * 1024);
    std::vector<unsigned char> output(256 * 1024);
    std::uint64_t left = entry.packed;
    std::uint64_t produced = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    // Takes every unpacked byte. The length is checked before writing, so the target never grows
    // past entry.size however far the data would inflate; `written` hears of a block after it was
    // handed to the file.
    auto emit = [&](const unsigned char* data, std::size_t size) {
        produced += size;
        if (produced > entry.size)
            throw Error("entry longer than its index says: " + entry.name);
        crc = crc32(crc, data, static_cast<uInt>(size));
        out.write(data, size);
        if (written && !written(size))
            throw Error("cancelled");
    };

    z_stream z{};
    bool inflating = false;
    if (entry.method == 8) {
        // Negative window bits select raw deflate: zip entries carry no zlib header or trailer.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            throw Error("zlib could not start");
        inflating = true;
    }
    // Frees zlib's state on every way out, including throws from emit. The flag keeps inflateEnd
    // away from stored entries, which never started it.
    struct End {
        z_stream& z;
        bool& on;
        ~End()
        {
            if (on)
                inflateEnd(&z);
        }
    } end{z, inflating};

    bool stream_end = entry.method == 0;
    while (left > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
        in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(chunk));
        if (in.gcount() != static_cast<std::streamsize>(chunk))
            throw read_error(file_);
        left -= chunk;
        if (entry.method == 0) {
            emit(input.data(), chunk);
            continue;
        }
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(chunk);
        // One input chunk can fill the output buffer many times, so inflate repeats until the
        // chunk is used up or the stream ends.
        while (z.avail_in > 0 && !stream_end) {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(output.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw Error("broken compressed data: " + entry.name);
            emit(output.data(), output.size() - z.avail_out);
            if (rc == Z_STREAM_END)
                stream_end = true;
            else if (rc == Z_BUF_ERROR && z.avail_in > 0)
                throw Error("broken compressed data: " + entry.name);
        }
    }
    // Output still held by zlib once all input is in.
    while (entry.method == 8 && !stream_end) {
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        const int rc = inflate(&z, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_out == 0))
            throw Error("compressed data cut short: " + entry.name);
        emit(output.data(), output.size() - z.avail_out);
        // Without the end marker, another turn makes sense only if the buffer was filled; space
        // left over means zlib has run out of input.
        if (rc == Z_STREAM_END)
            stream_end = true;
        else if (z.avail_out != 0)
            throw Error("compressed data cut short: " + entry.name);
    }
    // emit has already refused anything longer, so a difference here means too few bytes.
    if (produced != entry.size)
        throw Error("entry shorter than its index says: " + entry.name);
    if (crc != entry.crc)
        throw Error("CRC mismatch: " + entry.name);
    out.close();
}
