/*
 * Fetches a call's audio with a fallback, and runs SIP actions while dropping only voip::Error;
 * other exceptions pass through.
 */
#include "engine/check/call_audio.h"

#include "voip/call.h"

voip::AudioMedia call_audio(const voip::Call& call)
{
    try {
        return call.getAudioMedia(0);
    } catch (const voip::Error&) {
        return call.getAudioMedia(-1);
    }
}

void ignore_voip_failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const voip::Error&) {
    }
}
