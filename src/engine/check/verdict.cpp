#include "engine/check/verdict.h"

#include "data/utf8_text.h"
#include "data/verdict_names.h"
#include "engine/check/check_timing.h"
#include "speech/announcement_class.h"

namespace check {

namespace {

using speech::AnnouncementClass;

const char* const kNoCodeReason = "発信の瞬間に相手網から即時強制拒否（無効な番号・機器エラーの可能性高）";

Verdict verdict(std::string_view status, SipCode code, std::string reason, std::optional<std::string> voice = "",
                double duration = 0.0)
{
    return Verdict{std::string(status), std::move(code), std::move(reason), std::move(voice), duration};
}

Verdict with_reason(Verdict j, std::string reason)
{
    j.reason = std::move(reason);
    return j;
}

PathFailure path_failure(std::string cause, std::optional<int> code, std::chrono::seconds retry_after = {})
{
    return PathFailure{std::move(cause), code, retry_after};
}

// Text from the far end, fit for a row: any host may send bytes that are
// no UTF-8 (a result file that is no UTF-8 cannot be read back) or
// control characters.
std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t good = first_invalid_utf8(text).value_or(text.size());
        for (char c : text.substr(0, good))
            out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
        if (good == text.size())
            break;
        out += "\xEF\xBF\xBD";   // U+FFFD for the byte that breaks it
        text.remove_prefix(good + 1);
    }
    return out;
}

// "Q.850 20", or "Q.850 1: 欠番" when the cause came with a text.
std::string cause_note(const Q850Cause& q850)
{
    std::string note = "Q.850 " + std::to_string(q850.cause);
    const std::string text = printable(q850.text);
    if (!text.empty())
        note += ": " + text;
    return note;
}

// What a Q.850 cause says of the number, for the causes that say something.
struct CauseRule {
    std::string_view status;   // empty: the cause speaks of the path
    const char* label = "";
};

std::optional<CauseRule> rule_of(int cause)
{
    switch (cause) {
    case 1: case 2: case 3:           // unallocated number, no route
        return CauseRule{verdict_name::invalid_number, "無効番号"};
    case 22: case 23:                 // number changed, redirected
        return CauseRule{verdict_name::invalid_number, "番号変更・移転"};
    case 28:                          // invalid number format
        return CauseRule{verdict_name::invalid_number, "番号の形式誤り"};
    case 17:                          // user busy
        return CauseRule{verdict_name::busy, "話し中"};
    case 18: case 19:                 // no user responding, no answer
        return CauseRule{verdict_name::absent, "応答なし"};
    case 20:                          // subscriber absent: switched off, out of area
        return CauseRule{verdict_name::absent, "電源OFF・圏外"};
    case 21:                          // call rejected
        return CauseRule{verdict_name::refused, "着信拒否"};
    case 27: case 34: case 38: case 41: case 42: case 44: case 47:
        return CauseRule{};           // out of order, congestion, temporary failure
    default:
        return std::nullopt;          // 16, 31 ...: the code decides
    }
}

// "SIP: 503", or "SIP: 503 (Q.850 34)" with the network's cause.
std::string path_cause(int code, const Observation& seen)
{
    std::string cause = "SIP: " + std::to_string(code);
    if (seen.q850)
        cause += " (" + cause_note(*seen.q850) + ")";
    return cause;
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
    if (code == 401 || code == 407)
        return path_failure("SIP: " + std::to_string(code) + " (認証できません)", code);
    // Even with a cause: a PBX that forgot the line may say anything.
    if (code == 403 && !seen.registration_confirmed)
        return RenewRegistration{"SIP: 403"};
    // The network's cause tells the path from the number better than the
    // code a gateway mapped it to.
    if (seen.q850) {
        if (const auto rule = rule_of(seen.q850->cause)) {
            if (rule->status.empty())
                return path_failure(path_cause(code, seen), code, seen.retry_after);
            return std::nullopt;   // it names a verdict
        }
    }
    if (is_path_code(code))
        return path_failure(path_cause(code, seen), code, seen.retry_after);
    return std::nullopt;
}

// The verdict of a final code, by its Q.850 cause when that says more.
Verdict final_code_verdict(const Observation& seen)
{
    const int code = *seen.last_code;
    const std::string text = std::to_string(code);
    if (seen.q850) {
        if (const auto rule = rule_of(seen.q850->cause))
            return verdict(rule->status, code, text + " " + rule->label + " (" + cause_note(*seen.q850) + ")");
    }
    Verdict j = [&] {
        if (code == 486)
            return verdict(verdict_name::busy, code, "486 Busy Here (話し中)");
        if (code == 403 || code == 603)
            return verdict(verdict_name::refused, code, text + " 着信拒否 (サーバー拒絶)");
        if (code == 404 || code == 480 || code == 484 || code == 487)
            return verdict(verdict_name::invalid_number, code, text + " 無効番号(廃止または入力ミス)");
        if (code == 410)
            return verdict(verdict_name::invalid_number, code, "410 番号変更・移転 (Gone)");
        if (code == 604)
            return verdict(verdict_name::invalid_number, code, "604 存在しない番号");
        // Only our own deadline times a call out here; any other code is
        // what the far end said, in its own words.
        if (seen.limit == Limit::deadline)
            return verdict(verdict_name::absent, code, "タイムアウト (SIP: " + text + ")");
        const std::string phrase = printable(seen.last_reason);
        return verdict(verdict_name::absent, code, phrase.empty() ? text : text + " " + phrase);
    }();
    // A cause with no rule of its own still goes into the row, for the operator to filter on.
    if (seen.q850)
        j.reason += " (" + cause_note(*seen.q850) + ")";
    return j;
}

} // namespace

bool is_path_code(int code)
{
    return code == 408 || code == 500 || code == 502 || code == 503 || code == 504;
}

namespace {

Judgement judge_what_was_seen(const Observation& seen);

} // namespace

Judgement judge(const Observation& seen)
{
    Judgement j = judge_what_was_seen(seen);
    // Whatever else the row says, the operator must be able to find it.
    if (auto* v = std::get_if<Verdict>(&j); v && seen.recorded && !seen.transcribed) {
        const std::string voice = v->voice.value_or("");
        v->voice = voice.empty() ? std::string(kNotTranscribed) : voice + " / " + std::string(kNotTranscribed);
    }
    return j;
}

namespace {

Judgement judge_what_was_seen(const Observation& seen)
{
    const bool answered = sip_times_contains(seen.sip_times, 200);
    const bool early = sip_times_contains(seen.sip_times, 183);

    if (seen.recording_error)
        return OwnFault{"録音を保存できません: " + *seen.recording_error, seen.last_code};
    if (seen.failure) {
        // A fault of ours: it says nothing of the number beyond what was read.
        return verdict(verdict_name::error, answered ? SipCode(200) : SipCode(), *seen.failure, std::nullopt,
                       answered ? seen.answered_seconds : 0.0);
    }

    // What the far end said or played comes first.
    if (seen.recorded) {
        auto hit = [&](std::string_view status, const char* voice, bool applies, int code) {
            SipCode sip_code;
            if (applies)
                sip_code = code;
            else if (answered)
                sip_code = 200;
            else if (seen.limit == Limit::early_media || seen.limit == Limit::early_decision)
                sip_code = 183;
            return verdict(status, sip_code, "ガイダンス検知", voice, answered ? seen.answered_seconds : 0.0);
        };
        using speech::AnnouncementClass;
        switch (seen.announcement) {
        case AnnouncementClass::not_in_service:
            return hit(verdict_name::invalid_number, "未使用番号ワードにヒット", early, 183);
        case AnnouncementClass::number_error:
            return hit(verdict_name::invalid_number, "番号誤りワードにヒット", early, 183);
        case AnnouncementClass::number_changed:
            return with_reason(hit(verdict_name::invalid_number, "番号変更ワードにヒット", early, 183),
                               "ガイダンス検知: 番号変更");
        case AnnouncementClass::out_of_reach:
            return with_reason(hit(verdict_name::absent, "電源OFF・圏外ワードにヒット", early, 183),
                               "ガイダンス検知: 電源OFF・圏外");
        case AnnouncementClass::refused:
            return with_reason(hit(verdict_name::refused, "着信拒否ワードにヒット", early, 183),
                               "ガイダンス検知: 着信拒否");
        case AnnouncementClass::congestion:
            // The network's word on its own state, like a 503. Someone who
            // answered and says so (a busy office's queue) is in service.
            if (!answered)
                return path_failure("ガイダンス: 混雑", early ? std::optional<int>(183) : std::nullopt,
                                    seen.retry_after);
            break;
        case AnnouncementClass::voicemail:
            return hit(verdict_name::voicemail, "留守番電話ワードにヒット", early, 183);
        case AnnouncementClass::fax:
            return hit(verdict_name::fax, "FAXワードにヒット", answered, 200);
        case AnnouncementClass::person:
        case AnnouncementClass::none:
            break;
        }
        if (seen.answer_tone) {
            Verdict j = hit(verdict_name::fax, "FAX信号音を検知", answered, 200);
            j.reason = "FAX信号音検知";
            return j;
        }
    }
    if (answered) {
        // Whoever picked up, the number is in service. Words people say
        // when they answer outweigh the length of what they said; a beep
        // is a machine's all the same.
        const bool person = seen.recorded && seen.announcement == AnnouncementClass::person;
        if (seen.machine && (!person || seen.machine->beep))
            return verdict(verdict_name::voicemail, 200, seen.machine->reason, seen.machine->voice, seen.answered_seconds);
        // Ended by our side before any limit (our 488 to an answer with no
        // audio we can use): say so, whatever was recorded meanwhile.
        if (seen.limit == Limit::none && seen.our_hangup)
            return verdict(verdict_name::in_service, 200, "応答後こちらから切断 (" + printable(*seen.our_hangup) + ")", "",
                           seen.answered_seconds);
        const bool hung_up_at_once = !seen.recorded && seen.limit == Limit::none;
        if (person)
            return verdict(verdict_name::in_service, 200, "通話接続 (人の応答)", "人の応答ワードにヒット",
                           seen.answered_seconds);
        return verdict(verdict_name::in_service, 200, hung_up_at_once ? "応答後すぐに相手が切断" : "通話接続 (設定ワード該当なし)",
                       "", seen.answered_seconds);
    }
    // Nobody answered our CANCEL: the path that carried the ringing is gone,
    // and a limit of ours says nothing of the number.
    if (seen.cancel_failure)
        return path_failure("CANCEL応答なし: " + *seen.cancel_failure, std::nullopt);
    if (seen.limit == Limit::early_media)
        return verdict(verdict_name::no_answer, 183,
                       "接続前ガイダンス応答のままタイムアウト（" + std::to_string(kEarlyMediaSeconds) + "秒経過）");
    if (seen.limit == Limit::ring)
        return verdict(verdict_name::no_answer, 180,
                       "通常の呼出のままタイムアウト（" + std::to_string(seen.call_timeout) + "秒経過）");

    if (auto path = path_of(seen))
        return *path;

    // An announcement the network ended itself, without a word we know
    // and without a cause that tells.
    const bool cause_tells = seen.q850 && rule_of(seen.q850->cause);
    if ((seen.recorded && !cause_tells) || !seen.last_code) {
        if (seen.limit == Limit::deadline)
            return path_failure("応答なし", std::nullopt);
        return verdict(verdict_name::unreachable, std::string("None"), kNoCodeReason);
    }

    return final_code_verdict(seen);
}

} // namespace

} // namespace check
