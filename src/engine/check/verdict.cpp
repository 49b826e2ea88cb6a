#include "engine/check/verdict.h"

#include "data/verdict_names.h"
#include "engine/check/check_timing.h"

namespace check {

namespace {

const char* const kNoCodeReason = "発信の瞬間に相手網から即時強制拒否（無効な番号・機器エラーの可能性高）";

Judgement verdict(std::string_view status, SipCode code, std::string reason, std::optional<std::string> voice = "",
                  double duration = 0.0)
{
    Judgement j;
    j.status = std::string(status);
    j.sip_code = std::move(code);
    j.reason = std::move(reason);
    j.voice = std::move(voice);
    j.duration = duration;
    return j;
}

Judgement path_failure(std::string cause, std::optional<int> code, std::chrono::seconds retry_after = {})
{
    Judgement j;
    j.kind = Judgement::Kind::path_failure;
    j.path = PathFailure{std::move(cause), code, retry_after};
    return j;
}

// The path's verdict on this attempt, when it failed.
std::optional<Judgement> path_of(const Observation& seen)
{
    if (!seen.transport_error.empty())
        return path_failure("送信エラー: " + seen.transport_error, std::nullopt);
    if (seen.registration_lost)
        return path_failure("SIP: 403 (回線の登録が切れています)", 403);
    // Not even a 100: the INVITE reached nobody who answers for the number.
    if (seen.sip_times.empty())
        return path_failure("応答なし", std::nullopt);
    if (seen.limit != Limit::none || !seen.last_code)
        return std::nullopt;
    const int code = *seen.last_code;
    if (is_path_code(code))
        return path_failure("SIP: " + std::to_string(code), code, seen.retry_after);
    if (code == 401 || code == 407)
        return path_failure("SIP: " + std::to_string(code) + " (認証できません)", code);
    if (code == 403 && !seen.registration_confirmed) {
        Judgement j;
        j.kind = Judgement::Kind::renew_registration;
        j.path = PathFailure{"SIP: 403", 403, {}};
        return j;
    }
    return std::nullopt;
}

} // namespace

bool is_path_code(int code)
{
    return code == 408 || code == 500 || code == 502 || code == 503 || code == 504;
}

Judgement judge(const Observation& seen)
{
    const bool answered = sip_times_contains(seen.sip_times, 200);
    const bool early = sip_times_contains(seen.sip_times, 183);

    if (seen.failure) {
        // A fault of ours: it says nothing of the number beyond what was read.
        Judgement j = verdict(verdict_name::error, answered ? SipCode(200) : SipCode(), *seen.failure, std::nullopt,
                              answered ? seen.answered_seconds : 0.0);
        return j;
    }

    // What the far end said or played comes first.
    if (seen.recorded) {
        auto hit = [&](std::string_view status, const char* voice, bool applies, int code) {
            SipCode sip_code;
            if (applies)
                sip_code = code;
            else if (answered)
                sip_code = 200;
            else if (seen.limit == Limit::early_media)
                sip_code = 183;
            return verdict(status, sip_code, "ガイダンス検知", voice, answered ? seen.answered_seconds : 0.0);
        };
        if (seen.label == "NOT_IN_SERVICE")
            return hit(verdict_name::invalid_number, "未使用番号ワードにヒット", early, 183);
        if (seen.label == "NUMBER_ERROR")
            return hit(verdict_name::invalid_number, "番号誤りワードにヒット", early, 183);
        if (seen.label == "VOICEMAIL")
            return hit(verdict_name::voicemail, "留守番電話ワードにヒット", early, 183);
        if (seen.label == "FAX")
            return hit(verdict_name::fax, "FAXワードにヒット", answered, 200);
        if (seen.answer_tone) {
            Judgement j = hit(verdict_name::fax, "FAX信号音を検知", answered, 200);
            j.reason = "FAX信号音検知";
            return j;
        }
    }
    if (answered) {
        // Whoever picked up, the number is in service.
        if (seen.machine)
            return verdict(verdict_name::voicemail, 200, seen.machine->reason, seen.machine->voice, seen.answered_seconds);
        const bool hung_up_at_once = !seen.recorded && seen.limit == Limit::none;
        return verdict(verdict_name::in_service, 200, hung_up_at_once ? "応答後すぐに相手が切断" : "通話接続 (設定ワード該当なし)",
                       "", seen.answered_seconds);
    }
    if (seen.limit == Limit::early_media)
        return verdict(verdict_name::no_answer, 183,
                       "接続前ガイダンス応答のままタイムアウト（" + std::to_string(kEarlyMediaSeconds) + "秒経過）");
    if (seen.limit == Limit::ring)
        return verdict(verdict_name::no_answer, 180,
                       "通常の呼出のままタイムアウト（" + std::to_string(seen.call_timeout) + "秒経過）");

    if (auto path = path_of(seen))
        return *path;

    // An announcement the network ended itself, without a word we know.
    if (seen.recorded || !seen.last_code) {
        if (seen.limit == Limit::deadline)
            return path_failure("応答なし", std::nullopt);
        return verdict(verdict_name::unreachable, std::string("None"), kNoCodeReason);
    }

    const int code = *seen.last_code;
    const std::string text = std::to_string(code);
    if (code == 486)
        return verdict(verdict_name::busy, code, "486 Busy Here (話し中)");
    if (code == 403 || code == 603)
        return verdict(verdict_name::refused, code, text + " 着信拒否 (サーバー拒絶)");
    if (code == 404 || code == 480 || code == 484 || code == 487)
        return verdict(verdict_name::invalid_number, code, text + " 無効番号(廃止または入力ミス)");
    if (sip_times_contains(seen.sip_times, 180))
        return verdict(verdict_name::absent, code, "呼出タイムアウト (" + std::to_string(seen.call_timeout) + "秒経過)");
    return verdict(verdict_name::absent, code, "タイムアウト (SIP: " + text + ")");
}

} // namespace check
