#include "engine/campaign/recording_cleanup.h"
#include "platform/path_text.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

bool is_recording_name(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of a non-ASCII name can be.
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".wav";
}

std::string days_text(const nlohmann::ordered_json& days)
{
    // dump() would put quotes around a string setting.
    return days.is_string() ? days.get<std::string>() : days.dump();
}

void remove_regular_file(const fs::path& file)
{
    // fs::remove returns false for a missing file instead of throwing. Throwing here keeps the
    // caller from counting a file it did not delete.
    if (!fs::remove(file))
        throw fs::filesystem_error("file vanished", file, std::make_error_code(std::errc::no_such_file_or_directory));
}

} // namespace

void clean_old_recordings(const nlohmann::ordered_json& retention_days,
                          std::chrono::system_clock::time_point now,
                          const RecordingCleanupHooks& hooks)
{
    std::ostream& out = *hooks.trace;
    const auto remove_file = hooks.remove_file ? hooks.remove_file : remove_regular_file;
    const nlohmann::ordered_json days = retention_days.is_null() ? nlohmann::ordered_json(7) : retention_days;
    const fs::path folder = fs::path("recordings");
    std::string folder_text;
    try {
        folder_text = path_text(fs::absolute(folder));
    } catch (const std::exception&) {
        folder_text = path_text(folder);
    }

    try {
        out << "[容量安全弁診断] 現在のログ保持設定: " << days_text(days) << " 日" << std::endl;
        out << "[容量安全弁診断] 探索対象フォルダ: " << folder_text << std::endl;

        std::error_code exists_error;
        const bool exists = fs::exists(folder, exists_error);
        if (!exists) {
            out << "[容量安全弁警告] フォルダが見つかりません: " << folder_text << std::endl;
            return;
        }
        if (!days.is_number())
            throw std::invalid_argument("retention_days is not a number: " + days.dump());
        const double period = days.get<double>();
        if (period == 0) {
            out << "[容量安全弁] 設定が0日のため、無期限保存ルートとしてクリーニングをスキップしました。" << std::endl;
            return;
        }
        if (period < 0)
            return;

        const auto span = std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(period * 86400.0));
        const auto boundary = now - span;
        int deleted = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = path_text(entry.path().filename());
            if (!is_recording_name(name) || entry.is_directory())
                continue;
            const auto modified = std::chrono::file_clock::to_sys(entry.last_write_time());
            if (modified >= boundary)
                continue;
            try {
                remove_file(entry.path());
                ++deleted;
            } catch (const fs::filesystem_error& error) {
                out << "[容量安全弁エラー] ファイル削除失敗(" << name << "): " << error.code().message() << std::endl;
            }
        }
        if (deleted > 0)
            out << "[容量安全弁] " << days_text(days) << "日以上前の古い録音ファイルを " << deleted
                << " 件 クリーニングしました。" << std::endl;
        else
            out << "[容量安全弁] 削除対象の古い録音ファイルはありませんでした。" << std::endl;
    } catch (const std::exception& error) {
        out << "[容量安全弁警告] 自動クリーニング中にエラー: " << error.what() << std::endl;
    }
}
