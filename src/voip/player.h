#pragma once

#include "voip/audio_media.h"

#include <string>

namespace voip {

// Sends a WAV file (PCM 16-bit mono; 16 kHz expected, other rates are
// resampled) once to the call it transmits to, in 20 ms packets paced
// against the clock, starting when startTransmit connects it.
class AudioMediaPlayer : public AudioMedia {
public:
    AudioMediaPlayer();
    ~AudioMediaPlayer() override;
    AudioMediaPlayer(const AudioMediaPlayer&) = delete;
    AudioMediaPlayer& operator=(const AudioMediaPlayer&) = delete;

    // Reads the whole file at once; throws Error on a missing or unusable file.
    void createPlayer(const std::string& fileName, unsigned options = 0);

    // Samples (at 8 kHz) sent so far; the length when done.
    unsigned getPos() const;
    bool finished() const;
};

} // namespace voip
