#include "data/list_source.h"

#include "platform/atomic_file.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

const fs::path& list_source_path()
{
    static const fs::path path = "list_source.csv";
    return path;
}

const fs::path& list_layout_path()
{
    static const fs::path path = "list_layout.txt";
    return path;
}

void store_list_source(const std::string& bytes, const ListLayout& layout)
{
    std::error_code ec;
    fs::remove(list_layout_path(), ec);
    write_file_atomically(list_source_path(), bytes);
    write_file_atomically(list_layout_path(),
                          std::to_string(layout.column) + "," + (layout.has_title ? "1" : "0"));
}

void forget_list_source()
{
    std::error_code ec;
    fs::remove(list_layout_path(), ec);
    fs::remove(list_source_path(), ec);
}

std::string read_file_bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::system_error(errno ? errno : ENOENT, std::generic_category(), file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw std::system_error(EIO, std::generic_category(), file.string());
    return bytes.str();
}

std::optional<StoredList> read_list_source()
{
    std::error_code ec;
    if (!fs::exists(list_layout_path(), ec) || !fs::exists(list_source_path(), ec))
        return std::nullopt;
    const std::string layout_text = read_file_bytes(list_layout_path());
    const auto comma = layout_text.find(',');
    if (comma == std::string::npos || comma == 0)
        return std::nullopt;
    StoredList stored;
    const auto [end, error] = std::from_chars(layout_text.data(), layout_text.data() + comma, stored.layout.column);
    if (error != std::errc() || end != layout_text.data() + comma || stored.layout.column < 0)
        return std::nullopt;
    stored.layout.has_title = layout_text.substr(comma + 1, 1) == "1";
    stored.bytes = read_file_bytes(list_source_path());
    return stored;
}
