#include "platform/file_error_text.h"

#include "platform/disk_errors.h"

std::string file_error_text(const std::error_code& code)
{
    if (code == std::errc::no_such_file_or_directory)
        return "ファイルがありません";
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return "読み書きの権限がありません";
    if (code == std::errc::is_a_directory)
        return "ファイルではなくフォルダです";
    if (code == std::errc::device_or_resource_busy || code == std::errc::text_file_busy)
        return "別のアプリが使用中です";
    if (code.category() == std::generic_category() && is_no_room(code.value()))
        return "ディスクの空きがありません";
    return "読み書きできません: " + code.message();
}
