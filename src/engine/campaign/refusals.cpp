/*
 * Words the failures met at start and at SIP registration as a title and a text, with the cause
 * taken from the exception or the caller's strings. The `field` member is left at its default,
 * none, since no input field is to blame.
 */
#include "engine/campaign/refusals.h"

#include "data/settings.h"

#include <filesystem>

StartRefusal sip_start_refusal(const std::exception& error)
{
    return {"SIPエラー", std::string("SIPライブラリを開始できません。\n理由: ") + error.what()};
}

StartRefusal settings_refusal(const std::exception& error)
{
    return {"設定ファイルエラー", "設定ファイルを読み込めません。\nファイル: " +
                                      std::filesystem::absolute(SettingsManager::file_path()).string() +
                                      "\n理由: " + error.what()};
}

StartRefusal log_folder_refusal(const std::exception& error)
{
    return {"ログエラー", std::string("ログフォルダを作成できません。\n理由: ") + error.what()};
}

std::string registration_failure_line(const std::string& failure)
{
    return "❌ SIP登録失敗: " + failure;
}

StartRefusal registration_warning(const std::vector<std::string>& failures)
{
    std::string text = "❌ 次のアカウントをSIPサーバーに登録できませんでした。\n";
    // The heading ends in a newline and each entry begins with one, so a blank line separates
    // them.
    for (const std::string& failure : failures)
        text += "\n" + failure;
    text += "\n\nサーバー・ユーザー名・パスワードを確認してください。";
    return {"SIP登録失敗", text};
}
