/*
 * Compares the space available in a folder with kMinFreeBytes, before a run and again after a
 * failed write. A write error whose code does not settle the matter is judged by measuring the
 * working directory anew.
 */
#include "engine/campaign/disk_space.h"

#include <system_error>

namespace fs = std::filesystem;

std::optional<StartRefusal> check_disk_space(const fs::path& folder)
{
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    // Exactly 1048576 available bytes still pass; only less is refused.
    if (ec || space.available >= kMinFreeBytes)
        return std::nullopt;
    // For "." in /work/x, absolute() gives "/work/x/." and normalising leaves "/work/x/", whose
    // filename is empty.
    fs::path shown = fs::absolute(folder, ec).lexically_normal();
    if (shown.has_parent_path() && shown.filename().empty())
        shown = shown.parent_path();   // "/work/x", not "/work/x/"
    return StartRefusal{"ディスク容量エラー", "❌ ディスクの空きがありません: " + shown.string() + "（空き " +
                                                 std::to_string(space.available / 1024) +
                                                 " KB）。\n空きを作ってから、もう一度開始してください。"};
}

bool is_disk_full(const std::exception& error)
{
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const int code = system->code().value();
        if (system->code().category() == std::generic_category() && is_no_room(code))
            return true;
    }
    return check_disk_space(".").has_value();
}

std::string disk_full_line(const fs::path& path)
{
    return "⚠️ ディスクの空きがありません: " + path.string() + "。空きができるまで待っています。";
}
