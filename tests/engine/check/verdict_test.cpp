#include "engine/check/verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using check::Judgement;
using check::Limit;
using check::Observation;
using Kind = Judgement::Kind;

struct Row {
    const char* name;
    Observation seen;
    Kind kind;
    std::string status;          // verdict; for the other kinds: the path failure's cause
    std::string sip;             // "" / "486" / "None"
    std::string reason;
    std::optional<std::string> voice;
};

// An observation of the codes, in order; the last one ended the call.
Observation codes(std::vector<int> list, Limit limit = Limit::none)
{
    Observation seen;
    double at = 0.1;
    for (int code : list) {
        seen.sip_times.emplace_back(code, at);
        at += 0.5;
    }
    if (!list.empty())
        seen.last_code = list.back();
    seen.limit = limit;
    seen.call_timeout = 15;
    return seen;
}

Observation with(Observation seen, auto change)
{
    change(seen);
    return seen;
}

Observation recorded(Observation seen, std::string label = "UNKNOWN")
{
    seen.recorded = true;
    seen.label = std::move(label);
    return seen;
}

const std::string kNoCode = "発信の瞬間に相手網から即時強制拒否（無効な番号・機器エラーの可能性高）";

const Row kRows[] = {
    // What the far end answered.
    {"RingTimeout", codes({100, 180}, Limit::ring), Kind::verdict, "NO_ANSWER", "180",
     "通常の呼出のままタイムアウト（15秒経過）", ""},
    {"EarlyMediaHeldWithoutKeyword", recorded(codes({100, 183}, Limit::early_media)), Kind::verdict, "NO_ANSWER",
     "183", "接続前ガイダンス応答のままタイムアウト（7秒経過）", ""},
    {"EarlyMediaNotInService", recorded(codes({100, 183}, Limit::early_media), "NOT_IN_SERVICE"), Kind::verdict,
     "無効番号", "183", "ガイダンス検知", "未使用番号ワードにヒット"},
    {"EarlyMediaNumberError", recorded(codes({183, 404}), "NUMBER_ERROR"), Kind::verdict, "無効番号", "183",
     "ガイダンス検知", "番号誤りワードにヒット"},
    {"KeywordBeatsA503AfterTheAnnouncement", recorded(codes({183, 503}), "NOT_IN_SERVICE"), Kind::verdict,
     "無効番号", "183", "ガイダンス検知", "未使用番号ワードにヒット"},
    {"AnnouncementEndedByTheNetwork", recorded(codes({100, 183, 404})), Kind::verdict, "回線不通", "None", kNoCode,
     ""},
    {"AnsweredVoicemailWords", recorded(codes({100, 180, 200}, Limit::answer), "VOICEMAIL"), Kind::verdict,
     "留守番電話", "200", "ガイダンス検知", "留守番電話ワードにヒット"},
    {"AnsweredFaxWords", recorded(codes({200}, Limit::answer), "FAX"), Kind::verdict, "FAX接続", "200",
     "ガイダンス検知", "FAXワードにヒット"},
    {"AnsweredFaxTone", with(recorded(codes({200}, Limit::answer)), [](Observation& o) { o.answer_tone = true; }),
     Kind::verdict, "FAX接続", "200", "FAX信号音検知", "FAX信号音を検知"},
    {"WordsBeatTheTone",
     with(recorded(codes({200}, Limit::answer), "VOICEMAIL"), [](Observation& o) { o.answer_tone = true; }),
     Kind::verdict, "留守番電話", "200", "ガイダンス検知", "留守番電話ワードにヒット"},
    {"AnsweringMachine",
     with(recorded(codes({180, 200}, Limit::answer)),
          [](Observation& o) { o.machine = check::MachineFinding{"留守番電話の応答を検知", "機械音声"}; }),
     Kind::verdict, "留守番電話", "200", "留守番電話の応答を検知", "機械音声"},
    {"ToneBeatsTheMachine",
     with(recorded(codes({200}, Limit::answer)),
          [](Observation& o) {
              o.answer_tone = true;
              o.machine = check::MachineFinding{"留守番電話の応答を検知", "機械音声"};
          }),
     Kind::verdict, "FAX接続", "200", "FAX信号音検知", "FAX信号音を検知"},
    {"MachineOnlyCountsForAnAnswer",
     with(recorded(codes({183}, Limit::early_media)),
          [](Observation& o) { o.machine = check::MachineFinding{"留守番電話の応答を検知", "機械音声"}; }),
     Kind::verdict, "NO_ANSWER", "183", "接続前ガイダンス応答のままタイムアウト（7秒経過）", ""},
    {"AnsweredAPerson", recorded(codes({100, 180, 200}, Limit::answer)), Kind::verdict, "応答あり（稼働中）", "200",
     "通話接続 (設定ワード該当なし)", ""},
    {"AnsweredAndHungUpAtOnce", codes({100, 180, 200}), Kind::verdict, "応答あり（稼働中）", "200",
     "応答後すぐに相手が切断", ""},
    {"AnsweredWhileTheRecorderFailed", codes({200}, Limit::answer), Kind::verdict, "応答あり（稼働中）", "200",
     "通話接続 (設定ワード該当なし)", ""},
    {"Busy", codes({100, 180, 486}), Kind::verdict, "話し中", "486", "486 Busy Here (話し中)", ""},
    {"Declined", codes({100, 603}), Kind::verdict, "着信拒否", "603", "603 着信拒否 (サーバー拒絶)", ""},
    {"ForbiddenWithTheRegistrationInForce",
     with(codes({100, 403}), [](Observation& o) { o.registration_confirmed = true; }), Kind::verdict, "着信拒否",
     "403", "403 着信拒否 (サーバー拒絶)", ""},
    {"NotFound", codes({100, 404}), Kind::verdict, "無効番号", "404", "404 無効番号(廃止または入力ミス)", ""},
    {"Unavailable", codes({100, 180, 480}), Kind::verdict, "無効番号", "480", "480 無効番号(廃止または入力ミス)",
     ""},
    {"AddressIncomplete", codes({484}), Kind::verdict, "無効番号", "484", "484 無効番号(廃止または入力ミス)", ""},
    {"RangThenRefused", codes({100, 180, 410}), Kind::verdict, "不在(応答なし)", "410",
     "呼出タイムアウト (15秒経過)", ""},
    {"OtherFinalCode", codes({100, 410}), Kind::verdict, "不在(応答なし)", "410", "タイムアウト (SIP: 410)", ""},
    {"OnlyTryingUntilOurDeadline", codes({100}, Limit::deadline), Kind::verdict, "不在(応答なし)", "100",
     "タイムアウト (SIP: 100)", ""},
    // A fault of ours: the no-code rule leaves it alone.
    {"FaultBeforeAnyCode", with(Observation{}, [](Observation& o) { o.failure = "bad server"; }), Kind::verdict,
     "ERROR", "", "bad server", std::nullopt},
    {"FaultWhileAnswered",
     with(codes({200}), [](Observation& o) {
         o.failure = "disk full";
         o.answered_seconds = 2.5;
     }),
     Kind::verdict, "ERROR", "200", "disk full", std::nullopt},
    // What the path said.
    {"ServiceUnavailable", codes({100, 503}), Kind::path_failure, "SIP: 503", "503", "", ""},
    {"ServerError", codes({500}), Kind::path_failure, "SIP: 500", "500", "", ""},
    {"BadGateway", codes({100, 502}), Kind::path_failure, "SIP: 502", "502", "", ""},
    {"GatewayTimeout", codes({100, 180, 504}), Kind::path_failure, "SIP: 504", "504", "", ""},
    {"RequestTimeoutOfThePbx", codes({100, 408}), Kind::path_failure, "SIP: 408", "408", "", ""},
    {"TransactionTimeout", codes({408}), Kind::path_failure, "SIP: 408", "408", "", ""},
    {"NoResponseUntilOurDeadline", codes({}, Limit::deadline), Kind::path_failure, "応答なし", "", "", ""},
    {"NothingAtAllWithoutAnyCode", codes({}), Kind::path_failure, "応答なし", "", "", ""},
    {"TransportRefused",
     with(codes({}), [](Observation& o) { o.transport_error = "Connection refused"; }), Kind::path_failure,
     "送信エラー: Connection refused", "", "", ""},
    {"TransportRefusedAfterTheCodeItStandsFor",
     with(codes({503}), [](Observation& o) { o.transport_error = "Connection refused"; }), Kind::path_failure,
     "送信エラー: Connection refused", "", "", ""},
    {"CredentialsRefused", codes({100, 407}), Kind::path_failure, "SIP: 407 (認証できません)", "407", "", ""},
    {"Unauthorized", codes({401}), Kind::path_failure, "SIP: 401 (認証できません)", "401", "", ""},
    {"ForbiddenFirstTime", codes({100, 403}), Kind::renew_registration, "SIP: 403", "403", "", ""},
    {"ForbiddenAndTheRegistrationLost",
     with(codes({100, 403}), [](Observation& o) { o.registration_lost = true; }), Kind::path_failure,
     "SIP: 403 (回線の登録が切れています)", "403", "", ""},
    {"AnEarlyMediaCallEndedBy503", recorded(codes({183, 503})), Kind::path_failure, "SIP: 503", "503", "", ""},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Judge : public testing::TestWithParam<Row> {};

TEST_P(Judge, GivesTheVerdictOfWhatWasObserved)
{
    const Row& row = GetParam();
    const Judgement j = check::judge(row.seen);
    ASSERT_EQ(j.kind, row.kind) << j.status << " / " << j.path.cause;
    if (row.kind == Kind::verdict) {
        EXPECT_EQ(j.status, row.status);
        EXPECT_EQ(sip_code_text(j.sip_code), row.sip);
        EXPECT_EQ(j.reason, row.reason);
        EXPECT_EQ(j.voice, row.voice);
    } else {
        EXPECT_EQ(j.path.cause, row.status);
        EXPECT_EQ(j.path.code ? std::to_string(*j.path.code) : "", row.sip);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, Judge, testing::ValuesIn(kRows), [](const auto& info) { return std::string(info.param.name); });

// Answered time goes with an answer only; Retry-After with the path failure.
TEST(JudgeFields, DurationAndRetryAfter)
{
    Observation answered = recorded(codes({200}, Limit::answer));
    answered.answered_seconds = 5.6;
    EXPECT_EQ(check::judge(answered).duration, 5.6);

    Observation busy = codes({486});
    busy.answered_seconds = 3.0;   // nothing was answered: nothing to count
    EXPECT_EQ(check::judge(busy).duration, 0.0);

    Observation full = codes({100, 503});
    full.retry_after = std::chrono::seconds(120);
    EXPECT_EQ(check::judge(full).path.retry_after, std::chrono::seconds(120));
}

} // namespace
