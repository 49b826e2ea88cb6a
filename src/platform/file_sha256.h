#pragma once

#include <filesystem>
#include <string>

// The SHA-256 of a file's bytes as lower-case hex. Throws
// std::filesystem::filesystem_error when the file cannot be read.
std::string file_sha256(const std::filesystem::path& file);
