#pragma once

#include "engine/campaign/start_refusal.h"
#include "platform/disk_errors.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

// A run writes result rows, recordings, the log and the checkpoint into the
// working directory; with less free space than this it does not start.
inline constexpr std::uintmax_t kMinFreeBytes = 1024 * 1024;

// Start's first check: nothing when `folder` has room for a run; otherwise
// the refusal that names it. A folder whose space cannot be read passes:
// the run's own writes then tell.
std::optional<StartRefusal> check_disk_space(const std::filesystem::path& folder = ".");

// Whether a write failed for want of room: its error says so, or the
// working directory has less than the run needs.
bool is_disk_full(const std::exception& error);

// The pause while the disk is full, said once until it has room again.
std::string disk_full_line(const std::filesystem::path& path);
