#pragma once

#include "engine/campaign/start_refusal.h"

#include <optional>

namespace speech {
class SharedModel;
}

// Start's last check: loads the model now, so that a missing one is refused
// before any number is handed out. Without it every number would end
// without a verdict and the list would still count as done.
std::optional<StartRefusal> check_speech_model(speech::SharedModel& model);
