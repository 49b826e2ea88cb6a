#include "app/work_folder.h"

#include <QStandardPaths>
#include <QString>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::optional<std::string> enter_documents_work_folder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return std::string("この利用者の「ドキュメント」フォルダが見つかりません。");
    const fs::path folder = fs::path(documents.toStdU16String()) / "Brenvik";
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error)
        fs::current_path(folder, error);
    if (error) {
        const std::u8string name = folder.u8string();
        return "作業フォルダ " + std::string(name.begin(), name.end()) + " を作成または使用できません（" +
               error.message() + "）。";
    }
    return std::nullopt;
}
