#pragma once

#include <filesystem>

// Copies `source` over `target` with the source's modification time and
// permission bits. The copy goes to a temporary file beside the target that
// then replaces it, so a failed copy leaves the old target intact. Copying a
// file onto itself is refused. Throws std::filesystem::filesystem_error.
void copy_file_with_times(const std::filesystem::path& source, const std::filesystem::path& target);
