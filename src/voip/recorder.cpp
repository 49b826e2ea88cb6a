/*
 * Writes samples to a WAV file through a buffered stream and, on request, keeps a copy for a live
 * listener. RecorderPort::open() writes a header with zero sizes, write() appends audio and
 * refreshes those sizes in place, and close() writes the final ones. The mutex lets the SIP thread
 * write while the owner opens, takes audio or closes. AudioMediaRecorder only forwards to the
 * port, which it shares with whoever is writing to it.
 */
#include "voip/recorder.h"

#include "voip/media_port.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace voip {

namespace detail {

namespace {

constexpr uint32_t kRate = 8000;
constexpr size_t kHeaderSize = 44;
constexpr size_t kFileBuffer = 64 * 1024;
// The header's sizes are brought up to date every second of audio, so a
// file cut short by the end of the process is still a valid WAV.
constexpr uint64_t kHeaderEvery = 2 * kRate;
// 480000 samples, just under 1 MB. With 479900 kept, a write of 160 adds only its first 100 to the
// copy; the file still gets them all.
constexpr size_t kKeptMost = 60 * kRate;

// Lowest byte first, as WAV requires, whatever the host's order: 8000 (0x1F40) becomes 40 1F 00
// 00.
void put_u32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void put_u16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// PCM 16-bit mono 8 kHz; the sizes are those of `data_bytes` of audio.
void make_header(unsigned char (&h)[kHeaderSize], uint32_t data_bytes)
{
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the audio, so one second
    // gives 16036.
    put_u32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, 1);
    put_u32(h + 24, kRate);
    put_u32(h + 28, kRate * 2);
    put_u16(h + 32, 2);
    put_u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, data_bytes);
}

} // namespace

RecorderPort::~RecorderPort()
{
    close();
}

void RecorderPort::open(const std::string& path)
{
    // The old file is finished first, so when opening the new one fails the recorder is left
    // closed and writes do nothing.
    close();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw Error(errno, "createRecorder", "cannot create " + path + ": " + std::strerror(errno));
    std::vector<char> buffer(kFileBuffer);
    // Must come before the first write to the stream. The stream uses this memory until fclose;
    // moving the vector into buffer_ later keeps the same storage, so the pointer stays valid.
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    unsigned char header[kHeaderSize];
    make_header(header, 0);
    if (std::fwrite(header, 1, sizeof(header), file) != sizeof(header)) {
        // Saved first because fclose may change errno.
        int err = errno;
        std::fclose(file);
        throw Error(err, "createRecorder", "cannot write " + path + ": " + std::strerror(err));
    }
    std::lock_guard lock(mutex_);
    file_ = file;
    buffer_ = std::move(buffer);
    error_ = 0;
    data_bytes_ = 0;
    header_due_ = kHeaderEvery;
}

void RecorderPort::write(const int16_t* samples, size_t count)
{
    std::lock_guard lock(mutex_);
    if (!file_)
        return;
    // WAV holds little-endian samples, as this host does.
    const size_t written = std::fwrite(samples, sizeof(int16_t), count, file_);
    // A listener that stopped taking costs a bounded copy, not the heap.
    if (keep_ && kept_.size() < kKeptMost)
        kept_.insert(kept_.end(), samples, samples + std::min(count, kKeptMost - kept_.size()));
    note_error(written != count);
    // Counts only what the stream took, so the header does not claim samples from a short write.
    data_bytes_ += written * sizeof(int16_t);
    // 20 ms frames add 320 bytes each, so the 50th reaches 16000 and the next refresh is due at
    // 32000. One large write, such as a full pre-roll, can trigger it at once.
    if (data_bytes_ >= header_due_) {
        header_due_ = data_bytes_ + kHeaderEvery;
        unsigned char header[kHeaderSize];
        // The cap keeps 36 + data_bytes within 32 bits; past about 4 GB the sizes stand still
        // instead of wrapping to a small number.
        make_header(header, static_cast<uint32_t>(std::min<uint64_t>(data_bytes_, 0xFFFFFFFFu - 36)));
#ifdef _WIN32
        // No pwrite here: write the header, then go back to the end.
        if (std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0) {
            std::fwrite(header, 1, sizeof(header), file_);
            std::fseek(file_, 0, SEEK_END);
        }
#else
        // pwrite leaves the stream's position alone.
        const bool flushed = std::fflush(file_) == 0;
        note_error(!flushed);
        // The flush has to succeed first: the sizes must not cover audio still in the buffer, and
        // the zero-size header from open() may be waiting there too and would later land on top of
        // this one.
        if (flushed)
            note_error(::pwrite(::fileno(file_), header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header)));
#endif
    }
}

// Keeps the first error only, as later ones tend to follow from it. EIO stands in when errno is 0,
// so a failure is not reported as success.
void RecorderPort::note_error(bool failed)
{
    if (failed && error_ == 0)
        error_ = errno ? errno : EIO;
}

int RecorderPort::close()
{
    std::lock_guard lock(mutex_);
    // A repeated close returns the same result as the first; before any open it is 0.
    if (!file_)
        return error_;
    unsigned char header[kHeaderSize];
    const uint64_t capped = std::min<uint64_t>(data_bytes_, 0xFFFFFFFFu - 36);
    make_header(header, static_cast<uint32_t>(capped));
    note_error(std::fflush(file_) != 0);
    if (std::fseek(file_, 0, SEEK_SET) == 0)
        note_error(std::fwrite(header, 1, sizeof(header), file_) != sizeof(header));
    // The header just written may leave the buffer only here, so a full disk can first show at
    // this point. buffer_ is released afterwards because the stream uses it until now.
    note_error(std::fclose(file_) != 0);
    file_ = nullptr;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return error_;
}

void RecorderPort::keep_audio(bool on)
{
    std::lock_guard lock(mutex_);
    keep_ = on;
    if (!on)
        kept_.clear();
}

// Also works after close(), which leaves the kept audio in place, so a listener can still fetch
// the end of the call.
void RecorderPort::take_audio(std::vector<int16_t>& out)
{
    std::lock_guard lock(mutex_);
    out.insert(out.end(), kept_.begin(), kept_.end());
    kept_.clear();
}

uint64_t RecorderPort::samples_written() const
{
    std::lock_guard lock(mutex_);
    // Two bytes a sample; includes samples still in the stream's buffer.
    return data_bytes_ / 2;
}

} // namespace detail

AudioMediaRecorder::AudioMediaRecorder()
{
    // The static casts below rely on port_ holding a RecorderPort.
    port_ = std::make_shared<detail::RecorderPort>();
}

AudioMediaRecorder::~AudioMediaRecorder()
{
    // Closing makes any further write from the SIP thread a no-op.
    std::static_pointer_cast<detail::RecorderPort>(port_)->close();
}

// Only the file name counts; the other arguments are ignored, so no size limit applies.
void AudioMediaRecorder::createRecorder(const std::string& fileName, unsigned, long, unsigned)
{
    std::static_pointer_cast<detail::RecorderPort>(port_)->open(fileName);
}

void AudioMediaRecorder::keepAudio(bool on)
{
    std::static_pointer_cast<detail::RecorderPort>(port_)->keep_audio(on);
}

void AudioMediaRecorder::takeAudio(std::vector<int16_t>& out)
{
    std::static_pointer_cast<detail::RecorderPort>(port_)->take_audio(out);
}

int AudioMediaRecorder::closeRecording()
{
    return std::static_pointer_cast<detail::RecorderPort>(port_)->close();
}

} // namespace voip
