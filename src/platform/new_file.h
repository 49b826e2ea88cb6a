#pragma once

#include <cstdio>
#include <filesystem>

// Opens `path` for binary writing only when no file has that name yet, in
// one step, so two writers never share a name. Returns nullptr with errno
// set (EEXIST when the name is taken).
std::FILE* open_new_file(const std::filesystem::path& path);
