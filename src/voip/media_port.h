#pragma once

// The ends that AudioMedia objects stand for. Plain C++.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace voip::detail {

class CallCore;

class MediaPort {
public:
    virtual ~MediaPort() = default;
};

// A WAV file being written, PCM 16-bit mono 8 kHz. Written on the SIP
// thread, opened and closed by the recorder's owner: the mutex makes a
// write after close a no-op.
class RecorderPort : public MediaPort {
public:
    ~RecorderPort() override;
    void open(const std::string& path);     // throws Error
    void write(const int16_t* samples, size_t count);
    // Closes the file; the errno of the first write it refused (a full
    // disk), or 0.
    int close();
    uint64_t samples_written() const;
    // While on, what is written is also kept for take_audio(), so a
    // listener hears the call as it comes without reading the file.
    void keep_audio(bool on);
    // Appends the audio kept since the last take to `out`.
    void take_audio(std::vector<int16_t>& out);

private:
    void note_error(bool failed);   // under mutex_

    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    int error_ = 0;
    uint64_t data_bytes_ = 0;
    uint64_t header_due_ = 0;
    std::vector<char> buffer_;
    bool keep_ = false;
    std::vector<int16_t> kept_;
};

// A whole announcement, already at 8 kHz, read on the SIP thread one 20 ms
// frame at a time.
class PlayerPort : public MediaPort {
public:
    void load(const std::string& path);     // throws Error
    // Copies up to `count` samples; returns how many (0 once finished).
    size_t read(int16_t* out, size_t count);
    size_t position() const { return position_.load(); }
    size_t length() const { return samples_.size(); }
    void stop() { stopped_ = true; }

private:
    std::vector<int16_t> samples_;
    std::atomic<bool> stopped_{false};
    std::atomic<size_t> position_{0};
};

class CallPort : public MediaPort {
public:
    explicit CallPort(std::weak_ptr<CallCore> call_) : call(std::move(call_)) {}
    std::weak_ptr<CallCore> call;
};

} // namespace voip::detail
