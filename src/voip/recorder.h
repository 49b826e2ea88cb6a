#pragma once

#include "voip/audio_media.h"

#include <cstdint>
#include <string>
#include <vector>

namespace voip {

// Writes the audio it receives to a WAV file, PCM 16-bit mono at the line's
// own 8 kHz. The file is complete once the recorder is destroyed.
class AudioMediaRecorder : public AudioMedia {
public:
    AudioMediaRecorder();
    ~AudioMediaRecorder() override;
    AudioMediaRecorder(const AudioMediaRecorder&) = delete;
    AudioMediaRecorder& operator=(const AudioMediaRecorder&) = delete;

    // Opens (creates or truncates) the file at once; throws Error when it
    // cannot. A second call closes the first file and starts another.
    void createRecorder(const std::string& fileName, unsigned encType = 0, long maxSize = 0, unsigned options = 0);
    // Ours: completes the file now. 0, or the errno of the first write the
    // file refused (a full disk): the recording then lacks audio.
    int closeRecording();
    // Ours: while on, the audio written is also kept (up to a minute) for
    // takeAudio(), which appends it to `out` and forgets it.
    void keepAudio(bool on);
    void takeAudio(std::vector<int16_t>& out);
};

} // namespace voip
