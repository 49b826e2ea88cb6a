#pragma once

#include "speech/speech_model.h"
#include "speech/whisper_model.h"

#include <memory>

namespace speech {

// A recogniser over a Whisper transcriber. Whisper hears whole windows, not
// a stream: the audio is kept, an utterance settles at the first pause
// after it (or at 28 s), and the current one is heard again when asked, at
// most once per second of new audio. The final text hears everything not
// yet settled, window by window; stretches without sound are not heard at
// all, so silence gives no invented words. Throws SpeechError for a rate
// it cannot bring to 16 kHz.
std::unique_ptr<Recognizer> make_whisper_recognizer(std::shared_ptr<const WhisperTranscriber> transcriber,
                                                    float sample_rate);

} // namespace speech
