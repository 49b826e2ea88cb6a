#include "engine/campaign/account_check.h"

#include <string>

std::optional<StartRefusal> check_accounts(const AccountList& accounts)
{
    if (accounts.empty())
        return StartRefusal{"SIPアカウントエラー",
                            "SIPアカウントが登録されていません。\n\n"
                            "「SIPアカウント設定」を開き、「＋ 追加」で発信に使うアカウントを登録してから開始してください。"};
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const int field = empty_account_field(accounts[i]);
        if (field >= 0)
            return StartRefusal{"SIPアカウントエラー",
                                "SIPアカウント " + std::to_string(i + 1) + " の「" + kAccountFieldNames[field] +
                                    "」が空です。\n\nアカウントを「編集」で直してから開始してください。"};
    }
    return std::nullopt;
}
