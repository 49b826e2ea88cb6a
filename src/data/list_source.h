#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where the telephone numbers of an operator's list are.
struct ListLayout {
    int column = 0;          // from 0
    bool has_title = false;  // the first row names the columns
    bool operator==(const ListLayout&) const = default;
};

// The last imported list as the operator chose it, kept in the working
// directory for the export with the results: its bytes unchanged in
// "list_source.csv" (whatever its encoding), its layout in
// "list_layout.txt" as "{column},{1 or 0}".
const std::filesystem::path& list_source_path();
const std::filesystem::path& list_layout_path();

// Replaces both (the layout last, so a layout always belongs to the bytes
// beside it). Throws std::filesystem::filesystem_error.
void store_list_source(const std::string& bytes, const ListLayout& layout);
// Both removed, as when no list was imported.
void forget_list_source();

// The stored list's bytes and layout; nothing when none is stored or the
// layout cannot be read. Throws std::system_error when the bytes cannot be read.
struct StoredList {
    std::string bytes;
    ListLayout layout;
};
std::optional<StoredList> read_list_source();

// The whole file as it is on disk. Throws std::system_error.
std::string read_file_bytes(const std::filesystem::path& file);
