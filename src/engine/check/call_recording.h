#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace voip {
class AudioMediaRecorder;
class Call;
}

// The recording of one call: what the far end sends from its first 183 or
// 200, in "recordings/{number}_{epoch}.wav".
class CallRecording {
public:
    static constexpr const char* directory = "recordings";

    CallRecording();
    ~CallRecording();
    CallRecording(const CallRecording&) = delete;
    CallRecording& operator=(const CallRecording&) = delete;

    // Names a new file and connects the call's audio to it. False (traced)
    // when that failed; the next pass tries again with a new name.
    bool start(const std::string& number, voip::Call& call);
    // Disconnects and closes the file (its sizes are written then).
    void stop(voip::Call& call, const std::string& number);

    bool started() const { return started_; }
    // While listening, the audio recorded is also kept for take_audio().
    void listen(bool on);
    // Appends the audio recorded since the last take to `out`.
    void take_audio(std::vector<std::int16_t>& out);
    // Why the file could not be written (a full disk: its folder cannot
    // take a new file, or the file refused audio), or empty. Known for
    // sure after stop().
    const std::string& write_error() const { return write_error_; }
    // The file, when it was started and is still there.
    bool exists() const;
    const std::string& filename() const { return filename_; }

private:
    std::unique_ptr<voip::AudioMediaRecorder> recorder_;
    std::string filename_;
    bool started_ = false;
    std::string write_error_;
};
