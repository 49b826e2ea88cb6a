#pragma once

#include "data/settings.h"
#include "speech/voice_guidance.h"

#include <optional>

// What one check waits and listens for. The run reads them from the shared
// settings store for each number, so a change made during a run holds from
// the next number on; the check itself reads no settings.
struct CheckConditions {
    int ring_timeout = SettingsManager::kDefaultRingTimeout;   // seconds
    std::optional<speech::KeywordLists> keywords;              // none: the recording is not transcribed
    bool fax_tone_detection = true;
    bool machine_detection = true;
    // Early media is heard as it comes and ends the call once it is settled.
    bool early_decision = true;

    // The conditions `settings` holds now, keyword lists defaulted
    // (keyword_lists); without a store, the defaults and no keyword lists.
    // Throws std::invalid_argument when the stored ring timeout is none a
    // call can use (parse_stored_ring_timeout): Start refuses that before any run.
    static CheckConditions from_settings(const SettingsManager* settings);
};
