#pragma once

#include "voip/audio_media.h"

#include <functional>

namespace voip {
class Call;
}

// The call's audio: media 0, else the first active one.
voip::AudioMedia call_audio(const voip::Call& call);

// Runs `action`, ignoring a failure of the SIP layer (usually the call has
// ended already; nothing to do about it).
void ignore_voip_failure(const std::function<void()>& action);
