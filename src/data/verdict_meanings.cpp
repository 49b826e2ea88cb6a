#include "data/verdict_meanings.h"

#include "data/verdict_names.h"

#include <algorithm>

const std::array<VerdictMeaning, 10> kVerdictMeanings = {{
    {verdict_name::invalid_number,
     "使われていない、誤った、または変更された番号（アナウンスのキーワード、404・480・484・487・410・604、Q.850 の欠番・番号変更・形式誤り）"},
    {verdict_name::voicemail, "留守番電話が応答した（キーワード、応答メッセージ後の発信音、または人の応答より長い応答メッセージ）"},
    {verdict_name::fax, "FAX・モデムが応答した（応答トーン、または FAX のキーワード）"},
    {verdict_name::in_service, "人が応答した（200、「もしもし」など人の応答の言葉）。番号は使われている（すぐ切られた場合も）"},
    {verdict_name::no_answer, "応答なし: 呼出時間まで鳴り続けた、または既知のキーワードのないアナウンスが7秒続いた"},
    {verdict_name::busy, "話し中（486、Q.850 17）"},
    {verdict_name::refused, "着信拒否（着信拒否のアナウンス、603、登録の更新をはさんで2回の 403、Q.850 21）"},
    {verdict_name::absent,
     "電源OFF・圏外・応答なし（電源OFF・圏外のアナウンス、Q.850 18・19・20）、相手側のその他の最終応答、または 100 Trying のまま時間切れ"},
    {verdict_name::unreachable, "キーワードのないアナウンスが途中で終わった、または理由の分からない切断"},
    {verdict_name::error,
     "発信後にチェックが失敗した、電話番号ではない、または他の番号が通る中でこの番号だけ経路の失敗が3回続いた（理由の欄を参照）"},
}};

std::string_view verdict_meaning(std::string_view verdict)
{
    auto it = std::find_if(kVerdictMeanings.begin(), kVerdictMeanings.end(),
                           [&](const VerdictMeaning& m) { return m.verdict == verdict; });
    // The views point at string literals, so a returned meaning stays valid for the whole run of
    // the program.
    return it == kVerdictMeanings.end() ? std::string_view() : it->meaning;
}
