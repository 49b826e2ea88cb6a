#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>

// What the start-up clean-up of old recordings talks to; tests replace parts.
struct RecordingCleanupHooks {
    std::ostream* trace = &std::cout;
    // Deletes one file; throws std::filesystem::filesystem_error on failure.
    std::function<void(const std::filesystem::path&)> remove_file;
};

// Deletes the recordings (*.wav in any case, directly in recordings/) last
// modified strictly before `now` minus the retention period, reporting only
// by trace lines. `retention_days` is the stored setting: null means 7 days,
// 0 or less keeps everything. Never throws.
void clean_old_recordings(const nlohmann::ordered_json& retention_days,
                          std::chrono::system_clock::time_point now,
                          const RecordingCleanupHooks& hooks = {});
