#include "engine/check/check_conditions.h"

#include "data/settings.h"
#include "data/settings_keys.h"
#include "engine/check/default_keywords.h"
#include "engine/check/ring_timeout.h"

#include <stdexcept>

CheckConditions CheckConditions::from_settings(const SettingsManager* settings)
{
    CheckConditions conditions;
    if (!settings)
        return conditions;
    const SettingsManager::Json timeout = settings->get(settings_key::timeout);
    const std::optional<int> seconds = parse_stored_ring_timeout(timeout);
    if (!seconds)
        throw std::invalid_argument("ring timeout " + timeout.dump() + " is not a whole number of seconds from 1 to 300");
    conditions.ring_timeout = *seconds;
    conditions.keywords = keyword_lists(*settings);
    conditions.fax_tone_detection = settings->get(settings_key::fax_tone_detection) != false;
    conditions.machine_detection = settings->get(settings_key::machine_detection) != false;
    conditions.early_decision = settings->get(settings_key::early_decision) != false;
    return conditions;
}
