#pragma once

#include <filesystem>
#include <string>

// Replaces `target` with `bytes` through a temporary file in the same
// directory, so a crash leaves either the old or the new file, never half
// of one. Throws std::filesystem::filesystem_error on failure.
void write_file_atomically(const std::filesystem::path& target, const std::string& bytes);
