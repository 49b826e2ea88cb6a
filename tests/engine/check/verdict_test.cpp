/*
 * Builds made-up call observations, hands each to check::judge and compares the judgement with the
 * expected one. Small helpers wrap one another to assemble an Observation: codes lays down the SIP
 * history, then recorded, said, caused and with each return a changed copy. The kRows table pairs
 * these observations with the expected alternative and texts, and one parameterized test body runs
 * once per row. That body first checks which alternative came back, since the fields it may read
 * depend on it. Duration and Retry-After have no column in the table, so a separate test at the
 * end covers them.
 */
#include "engine/check/verdict.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using check::Judgement;
using check::Limit;
using check::Observation;
using Heard = speech::AnnouncementClass;

// One value per alternative of Judgement, so that a table row can name the alternative it expects
// without building one.
enum class Kind { verdict, path_failure, renew_registration, own_fault };

Kind kind_of(const Judgement& j)
{
    // There is a lambda for each alternative and no generic fallback. An alternative added to
    // Judgement that none of them accepts stops the build here instead of being counted as an
    // existing kind.
    return std::visit(check::Overloaded{
                          [](const check::Verdict&) { return Kind::verdict; },
                          [](const check::PathFailure&) { return Kind::path_failure; },
                          [](const check::RenewRegistration&) { return Kind::renew_registration; },
                          [](const check::OwnFault&) { return Kind::own_fault; },
                      },
                      j);
}

// The status of a verdict, else the cause; and the code of what is no verdict.
std::string status_or_cause(const Judgement& j)
{
    // The requires test is settled at compile time for each alternative, so the branch not taken
    // need not compile for it. std::visit demands one return type from all alternatives, which
    // means status and cause must stay the same type.
    return std::visit([](const auto& alt) {
        if constexpr (requires { alt.status; })
            return alt.status;
        else
            return alt.cause;
    }, j);
}

std::optional<int> code_of(const Judgement& j)
{
    // The verdict and renewal lambdas spell out std::optional<int> because std::visit needs
    // identical return types. The other two return their code field as it is, so that field must
    // itself be an std::optional<int>. A verdict gives nullopt here; its code is compared as text
    // in the test body.
    return std::visit(check::Overloaded{
                          [](const check::Verdict&) -> std::optional<int> { return std::nullopt; },
                          [](const check::PathFailure& f) { return f.code; },
                          [](const check::RenewRegistration& r) -> std::optional<int> { return r.code; },
                          [](const check::OwnFault& f) { return f.code; },
                      },
                      j);
}

// Rows are filled by position. status, sip and reason are all strings side by side, so swapping
// two of them in a row or reordering the fields still compiles and only shows up as failing
// comparisons.
struct Row {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    Observation seen;
    Kind kind;
    std::string status;          // verdict; for the other kinds: the path failure's cause
    // For a verdict, "" and "None" are different expectations: a fault before any code gives "",
    // while an unexplained end after a recorded announcement gives "None". For the other kinds the
    // text is built from an optional number, so only "" or digits can match.
    std::string sip;             // "" / "486" / "None"
    std::string reason;
    // nullopt and "" are not equal when compared. Rows for a fault of ours without a recording
    // expect nullopt, other verdicts with nothing to report expect "". Rows of the other kinds put
    // "" here, but it is not compared for them.
    std::optional<std::string> voice;
};

// An observation of the codes, in order; the last one ended the call.
Observation codes(std::vector<int> list, Limit limit = Limit::none)
{
    // Fields not set below keep their defaults, and the rows rely on that: no cause, no failure,
    // no recording unless a wrapper adds it.
    Observation seen;
    double at = 0.1;
    for (int code : list) {
        // Keeps the whole history with rising times: {100, 180} gives (100, 0.1) and (180, 0.6).
        // The earlier codes matter as well as the last. EarlyMediaNumberError sends {183, 404} and
        // expects 183 in the code column, although last_code is 404.
        seen.sip_times.emplace_back(code, at);
        at += 0.5;
    }
    // back() on an empty vector is undefined behaviour. With an empty list last_code keeps its
    // default, which is how the rows express that no response came.
    if (!list.empty())
        seen.last_code = list.back();
    // Tells who ended the call. An answered 200 with Limit::answer expects 通話接続, while the same
    // code with Limit::none expects 応答後すぐに相手が切断, because no limit of ours was reached.
    seen.limit = limit;
    // RingTimeout expects 15秒経過 in its reason, so this number and that text have to change
    // together.
    seen.call_timeout = 15;
    return seen;
}

// Sets fields that have no helper of their own. The observation is taken by value, so change works
// on a private copy and the result can be passed on to another wrapper, as in
// with(recorded(codes(...)), ...).
Observation with(Observation seen, auto change)
{
    change(seen);
    return seen;
}

// Marks the call as having a recording and sets what was heard in it. With the default Heard::none
// it stands for a recording without matching words, which still differs from no recording: a
// missing transcription is noted in the voice column only where recorded is true.
Observation recorded(Observation seen, Heard heard = Heard::none)
{
    seen.recorded = true;
    seen.announcement = heard;
    return seen;
}

// The reason phrase of the response that ended the call.
Observation said(Observation seen, std::string phrase)
{
    // Without a phrase the expected reason is the bare code, as in "420". Bytes that are not
    // printable text must not reach the reason: \x01 is expected as a space and the invalid \xff
    // as the UTF-8 replacement character. That row splits its literal after \x01 because the
    // escape would otherwise swallow the hex digits at the start of "Accept".
    seen.last_reason = std::move(phrase);
    return seen;
}

// The network's Q.850 cause that came with the final response.
Observation caused(Observation seen, int cause, std::string text = "")
{
    // An empty text leaves only the number in the reason, "(Q.850 2)", while a text follows a
    // colon, "(Q.850 1: 欠番)". The text is cleaned like a reason phrase: "off\x7f\xc3" is expected
    // as "off", a space and a replacement character.
    seen.q850 = check::Q850Cause{cause, std::move(text)};
    return seen;
}

// Expected when a recorded announcement ends with 404, no words matched and no cause settles it;
// with cause 1 the same call expects 無効番号 instead. It must stay above kRows: globals of one file
// are initialized in order, and the rows copy this string.
const std::string kNoCode = "発信の瞬間に相手網から即時強制拒否（無効な番号・機器エラーの可能性高）";

// The rows pin which finding wins when several are present. A transport error hides code and
// cause: 503 with cause 1 still expects 送信エラー and no code. In KeywordBeatsTheCause the words heard
// win over cause 20. A cause with its own rule wins over the code: 480 alone expects 無効番号, with
// cause 19 不在(応答なし), with cause 42 a path failure. 403 is special: even with cause 21 it first
// expects renew_registration, and 着信拒否 only once registration_confirmed is set.
const Row kRows[] = {
    // What the far end answered.
    {"RingTimeout", codes({100, 180}, Limit::ring), Kind::verdict, "NO_ANSWER", "180",
     "通常の呼出のままタイムアウト（15秒経過）", ""},
    {"EarlyMediaHeldWithoutKeyword", recorded(codes({100, 183}, Limit::early_media)), Kind::verdict, "NO_ANSWER",
     "183", "接続前ガイダンス応答のままタイムアウト（7秒経過）", ""},
    {"EarlyMediaNotInService", recorded(codes({100, 183}, Limit::early_media), Heard::not_in_service), Kind::verdict,
     "無効番号", "183", "ガイダンス検知", "未使用番号ワードにヒット"},
    {"EarlyMediaNumberError", recorded(codes({183, 404}), Heard::number_error), Kind::verdict, "無効番号", "183",
     "ガイダンス検知", "番号誤りワードにヒット"},
    // The other classes read as the network's own causes for the same thing.
    {"EarlyMediaNumberChanged", recorded(codes({100, 183}, Limit::early_media), Heard::number_changed), Kind::verdict,
     "無効番号", "183", "ガイダンス検知: 番号変更", "番号変更ワードにヒット"},
    {"EarlyMediaOutOfReach", recorded(codes({100, 183, 480}), Heard::out_of_reach), Kind::verdict, "不在(応答なし)", "183",
     "ガイダンス検知: 電源OFF・圏外", "電源OFF・圏外ワードにヒット"},
    {"EarlyMediaRefused", recorded(codes({100, 183}, Limit::early_media), Heard::refused), Kind::verdict, "着信拒否",
     "183", "ガイダンス検知: 着信拒否", "着信拒否ワードにヒット"},
    {"EarlyMediaDecidedEarly", recorded(codes({100, 183}, Limit::early_decision), Heard::out_of_reach), Kind::verdict,
     "不在(応答なし)", "183", "ガイダンス検知: 電源OFF・圏外", "電源OFF・圏外ワードにヒット"},
    {"EarlyMediaCongestion", recorded(codes({100, 183}, Limit::early_media), Heard::congestion), Kind::path_failure,
     "ガイダンス: 混雑", "183", "", ""},
    {"CongestionTheNetworkEnded", recorded(codes({100, 183, 404}), Heard::congestion), Kind::path_failure,
     "ガイダンス: 混雑", "183", "", ""},
    // An office's queue that says it is busy has answered: in service.
    {"AnsweredCongestionWords", recorded(codes({100, 180, 200}, Limit::answer), Heard::congestion), Kind::verdict,
     "応答あり（稼働中）", "200", "通話接続 (設定ワード該当なし)", ""},
    {"EarlyMediaPersonWordsDecideNothing", recorded(codes({100, 183}, Limit::early_media), Heard::person), Kind::verdict,
     "NO_ANSWER", "183", "接続前ガイダンス応答のままタイムアウト（7秒経過）", ""},
    {"KeywordBeatsA503AfterTheAnnouncement", recorded(codes({183, 503}), Heard::not_in_service), Kind::verdict,
     "無効番号", "183", "ガイダンス検知", "未使用番号ワードにヒット"},
    {"AnnouncementEndedByTheNetwork", recorded(codes({100, 183, 404})), Kind::verdict, "回線不通", "None", kNoCode,
     ""},
    {"AnsweredVoicemailWords", recorded(codes({100, 180, 200}, Limit::answer), Heard::voicemail), Kind::verdict,
     "留守番電話", "200", "ガイダンス検知", "留守番電話ワードにヒット"},
    {"AnsweredFaxWords", recorded(codes({200}, Limit::answer), Heard::fax), Kind::verdict, "FAX接続", "200",
     "ガイダンス検知", "FAXワードにヒット"},
    {"AnsweredFaxTone", with(recorded(codes({200}, Limit::answer)), [](Observation& o) { o.answer_tone = true; }),
     Kind::verdict, "FAX接続", "200", "FAX信号音検知", "FAX信号音を検知"},
    {"WordsBeatTheTone",
     with(recorded(codes({200}, Limit::answer), Heard::voicemail), [](Observation& o) { o.answer_tone = true; }),
     Kind::verdict, "留守番電話", "200", "ガイダンス検知", "留守番電話ワードにヒット"},
    {"AnsweringMachine",
     with(recorded(codes({180, 200}, Limit::answer)),
          [](Observation& o) { o.machine = check::MachineFinding{"留守番電話の応答を検知", "機械音声"}; }),
     Kind::verdict, "留守番電話", "200", "留守番電話の応答を検知", "機械音声"},
    {"ToneBeatsTheMachine",
     with(recorded(codes({200}, Limit::answer)),
          [](Observation& o) {
              o.answer_tone = true;
              // Both findings are set on purpose: either alone gives a verdict, so only the pair
              // shows that the tone is preferred.
              o.machine = check::MachineFinding{"留守番電話の応答を検知", "機械音声"};
          }),
     Kind::verdict, "FAX接続", "200", "FAX信号音検知", "FAX信号音を検知"},
    {"MachineOnlyCountsForAnAnswer",
     with(recorded(codes({183}, Limit::early_media)),
          [](Observation& o) { o.machine = check::MachineFinding{"留守番電話の応答を検知", "機械音声"}; }),
     Kind::verdict, "NO_ANSWER", "183", "接続前ガイダンス応答のままタイムアウト（7秒経過）", ""},
    // A person who talks without a pause is no greeting for their words.
    {"PersonWordsOutweighTheGreetingLength",
     with(recorded(codes({100, 180, 200}, Limit::answer), Heard::person),
          [](Observation& o) { o.machine = check::MachineFinding{"応答メッセージの長さから判定", "応答メッセージ 4.20 秒"}; }),
     Kind::verdict, "応答あり（稼働中）", "200", "通話接続 (人の応答)", "人の応答ワードにヒット"},
    {"PersonWordsWithoutAMachine", recorded(codes({100, 180, 200}, Limit::answer), Heard::person), Kind::verdict,
     "応答あり（稼働中）", "200", "通話接続 (人の応答)", "人の応答ワードにヒット"},
    {"TheBeepStillMakesAMachine",
     with(recorded(codes({100, 180, 200}, Limit::answer), Heard::person),
          [](Observation& o) { o.machine = check::MachineFinding{"留守番電話の発信音を検知", "発信音 1000 Hz", true}; }),
     Kind::verdict, "留守番電話", "200", "留守番電話の発信音を検知", "発信音 1000 Hz"},
    {"AnsweredAPerson", recorded(codes({100, 180, 200}, Limit::answer)), Kind::verdict, "応答あり（稼働中）", "200",
     "通話接続 (設定ワード該当なし)", ""},
    {"AnsweredAndHungUpAtOnce", codes({100, 180, 200}), Kind::verdict, "応答あり（稼働中）", "200",
     "応答後すぐに相手が切断", ""},
    {"AnsweredAndEndedByUs",
     with(codes({100, 200}), [](Observation& o) { o.our_hangup = "488 Not Acceptable Here: no audio stream in the SDP"; }),
     Kind::verdict, "応答あり（稼働中）", "200", "応答後こちらから切断 (488 Not Acceptable Here: no audio stream in the SDP)", ""},
    {"RangUntilOurLimitButNobodyAnsweredTheCancel",
     with(codes({100, 180}, Limit::ring), [](Observation& o) { o.cancel_failure = "481 to our CANCEL: Call Does Not Exist"; }),
     Kind::path_failure, "CANCEL応答なし: 481 to our CANCEL: Call Does Not Exist", "", "", ""},
    {"EarlyMediaUntilOurLimitButTheCancelWasRefused",
     with(codes({100, 183}, Limit::early_media), [](Observation& o) { o.cancel_failure = "CANCEL refused by the network: Connection refused"; }),
     Kind::path_failure, "CANCEL応答なし: CANCEL refused by the network: Connection refused", "", "", ""},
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
    {"RangThenRefused", said(codes({100, 180, 410}), "Gone"), Kind::verdict, "無効番号", "410",
     "410 番号変更・移転 (Gone)", ""},
    {"Gone", codes({100, 410}), Kind::verdict, "無効番号", "410", "410 番号変更・移転 (Gone)", ""},
    {"DoesNotExistAnywhere", said(codes({100, 604}), "Does Not Exist Anywhere"), Kind::verdict, "無効番号", "604",
     "604 存在しない番号", ""},
    // No time-out happened: the far end's own words.
    {"OtherFinalCode", said(codes({100, 606}), "Not Acceptable"), Kind::verdict, "不在(応答なし)", "606",
     "606 Not Acceptable", ""},
    {"RangThenAnotherFinalCode", said(codes({100, 180, 600}), "Busy Everywhere"), Kind::verdict, "不在(応答なし)",
     "600", "600 Busy Everywhere", ""},
    {"OtherFinalCodeWithoutPhrase", codes({100, 180, 420}), Kind::verdict, "不在(応答なし)", "420", "420", ""},
    {"PhraseThatIsNoText", said(codes({100, 606}), "Not\x01" "Accept\xff"), Kind::verdict, "不在(応答なし)", "606",
     "606 Not Accept\xEF\xBF\xBD", ""},
    {"OnlyTryingUntilOurDeadline", codes({100}, Limit::deadline), Kind::verdict, "不在(応答なし)", "100",
     "タイムアウト (SIP: 100)", ""},
    // The network's Q.850 cause decides where it says something.
    {"Unallocated", caused(codes({100, 404}), 1, "欠番"), Kind::verdict, "無効番号", "404",
     "404 無効番号 (Q.850 1: 欠番)", ""},
    {"NoRouteToNetwork", caused(codes({100, 404}), 2), Kind::verdict, "無効番号", "404", "404 無効番号 (Q.850 2)", ""},
    {"NoRouteToDestination", caused(codes({100, 180, 480}), 3), Kind::verdict, "無効番号", "480",
     "480 無効番号 (Q.850 3)", ""},
    {"NumberChanged", caused(codes({100, 410}), 22), Kind::verdict, "無効番号", "410", "410 番号変更・移転 (Q.850 22)",
     ""},
    {"Redirected", caused(codes({100, 410}), 23, "Redirection to new destination"), Kind::verdict, "無効番号", "410",
     "410 番号変更・移転 (Q.850 23: Redirection to new destination)", ""},
    {"InvalidNumberFormat", caused(codes({100, 484}), 28), Kind::verdict, "無効番号", "484",
     "484 番号の形式誤り (Q.850 28)", ""},
    {"UserBusy", caused(codes({100, 180, 486}), 17), Kind::verdict, "話し中", "486", "486 話し中 (Q.850 17)", ""},
    {"NoUserResponding", caused(codes({100, 180, 480}), 18), Kind::verdict, "不在(応答なし)", "480",
     "480 応答なし (Q.850 18)", ""},
    {"NoAnswerFromUser", caused(codes({100, 180, 480}), 19), Kind::verdict, "不在(応答なし)", "480",
     "480 応答なし (Q.850 19)", ""},
    {"NoAnswerMappedTo408", caused(codes({100, 180, 408}), 19), Kind::verdict, "不在(応答なし)", "408",
     "408 応答なし (Q.850 19)", ""},
    {"SubscriberAbsent", caused(codes({100, 180, 480}), 20, "Subscriber absent"), Kind::verdict, "不在(応答なし)",
     "480", "480 電源OFF・圏外 (Q.850 20: Subscriber absent)", ""},
    {"CallRejected", caused(codes({100, 603}), 21), Kind::verdict, "着信拒否", "603", "603 着信拒否 (Q.850 21)", ""},
    {"CallRejectedWithTheRegistrationInForce",
     with(caused(codes({100, 403}), 21), [](Observation& o) { o.registration_confirmed = true; }), Kind::verdict,
     "着信拒否", "403", "403 着信拒否 (Q.850 21)", ""},
    {"CauseOverAPathCode", caused(codes({100, 503}), 1), Kind::verdict, "無効番号", "503", "503 無効番号 (Q.850 1)",
     ""},
    {"AnnouncementEndedWithItsCause", caused(recorded(codes({100, 183, 404})), 1), Kind::verdict, "無効番号", "404",
     "404 無効番号 (Q.850 1)", ""},
    {"KeywordBeatsTheCause", caused(recorded(codes({183, 480}), Heard::not_in_service), 20), Kind::verdict, "無効番号",
     "183", "ガイダンス検知", "未使用番号ワードにヒット"},
    {"CauseTextThatIsNoText", caused(codes({100, 480}), 20, "off\x7f\xc3"), Kind::verdict, "不在(応答なし)", "480",
     "480 電源OFF・圏外 (Q.850 20: off \xEF\xBF\xBD)", ""},
    // Causes without a rule of their own leave the code to decide, and are noted.
    {"NormalClearing", caused(codes({100, 180, 480}), 16, "Normal call clearing"), Kind::verdict, "無効番号", "480",
     "480 無効番号(廃止または入力ミス) (Q.850 16: Normal call clearing)", ""},
    {"NormalUnspecified", caused(codes({100, 404}), 31), Kind::verdict, "無効番号", "404",
     "404 無効番号(廃止または入力ミス) (Q.850 31)", ""},
    {"UnknownCauseOnAnotherCode", caused(said(codes({100, 606}), "Not Acceptable"), 127), Kind::verdict,
     "不在(応答なし)", "606", "606 Not Acceptable (Q.850 127)", ""},
    {"UnknownCauseAfterAnAnnouncement", caused(recorded(codes({100, 183, 404})), 16), Kind::verdict, "回線不通",
     "None", kNoCode, ""},
    // A fault of ours: the no-code rule leaves it alone.
    {"FaultBeforeAnyCode", with(Observation{}, [](Observation& o) { o.failure = "bad server"; }), Kind::verdict,
     "ERROR", "", "bad server", std::nullopt},
    {"FaultWhileAnswered",
     with(codes({200}), [](Observation& o) {
         // A failure turns even an answered call into ERROR, but the 200 stays in the code column.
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
    // What the network's cause says of the path, whatever the code.
    {"DestinationOutOfOrder", caused(codes({100, 502}), 27), Kind::path_failure, "SIP: 502 (Q.850 27)", "502", "", ""},
    {"NoCircuitAvailable", caused(codes({100, 503}), 34, "No circuit/channel available"), Kind::path_failure,
     "SIP: 503 (Q.850 34: No circuit/channel available)", "503", "", ""},
    {"NetworkOutOfOrder", caused(codes({100, 503}), 38), Kind::path_failure, "SIP: 503 (Q.850 38)", "503", "", ""},
    {"TemporaryFailureAs404", caused(codes({100, 404}), 41), Kind::path_failure, "SIP: 404 (Q.850 41)", "404", "",
     ""},
    {"SwitchingEquipmentCongestion", caused(codes({100, 180, 480}), 42), Kind::path_failure, "SIP: 480 (Q.850 42)",
     "480", "", ""},
    {"RequestedCircuitUnavailable", caused(codes({100, 503}), 44), Kind::path_failure, "SIP: 503 (Q.850 44)", "503",
     "", ""},
    {"ResourceUnavailable", caused(codes({100, 404}), 47), Kind::path_failure, "SIP: 404 (Q.850 47)", "404", "", ""},
    {"PathCodeWithAnotherCause", caused(codes({100, 503}), 16), Kind::path_failure, "SIP: 503 (Q.850 16)", "503", "",
     ""},
    {"TransportRefusedWhateverTheCause",
     with(caused(codes({503}), 1), [](Observation& o) { o.transport_error = "Connection refused"; }),
     Kind::path_failure, "送信エラー: Connection refused", "", "", ""},
    {"ForbiddenFirstTimeWhateverTheCause", caused(codes({100, 403}), 21), Kind::renew_registration, "SIP: 403", "403",
     "", ""},
    // The recording could not be written: what the far end played is lost,
    // whatever it was, so nothing is judged (a keyword would have been heard).
    // Without the model nothing was transcribed: the voice column says so,
    // beside whatever else was found, on every row that had a recording.
    {"UnheardAnnouncement", with(recorded(codes({100, 183}, Limit::early_media)), [](Observation& o) { o.transcribed = false; }),
     Kind::verdict, "NO_ANSWER", "183", "接続前ガイダンス応答のままタイムアウト（7秒経過）", "音声認識なし"},
    {"UnheardAnsweringMachine",
     with(recorded(codes({180, 200}, Limit::answer)),
          [](Observation& o) {
              o.transcribed = false;
              // The expected voice text joins both notes, the finding's detail first and then
              // 音声認識なし, separated by " / ". The third argument is left out here, and the machine
              // still counts because no person words compete with it.
              o.machine = check::MachineFinding{"留守番電話の発信音を検知", "発信音 1000 Hz"};
          }),
     Kind::verdict, "留守番電話", "200", "留守番電話の発信音を検知", "発信音 1000 Hz / 音声認識なし"},
    {"UnheardFaultOfOurs",
     with(recorded(codes({100, 183})), [](Observation& o) {
         o.transcribed = false;
         // Unlike the other two fault rows, this one has a recording, so voice is 音声認識なし instead
         // of nullopt. The last code, a provisional 183, is not expected in the code column.
         o.failure = "boom";
     }),
     Kind::verdict, "ERROR", "", "boom", "音声認識なし"},
    {"NoRecordingNothingToHear", with(codes({100, 486}), [](Observation& o) { o.transcribed = false; }), Kind::verdict,
     "話し中", "486", "486 Busy Here (話し中)", ""},
    {"RecordingRefusedByAFullDisk",
     with(recorded(codes({100, 183}, Limit::early_media)),
          [](Observation& o) { o.recording_error = "No space left on device"; }),
     Kind::own_fault, "録音を保存できません: No space left on device", "183", "", ""},
    {"RecordingRefusedWhileAnswered",
     with(codes({100, 200}, Limit::answer), [](Observation& o) { o.recording_error = "No space left on device"; }),
     Kind::own_fault, "録音を保存できません: No space left on device", "200", "", ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row.
// Without it, a failing test would print the row as raw bytes instead of its name.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Holds no state; it only gives the test body access to its row through GetParam.
class Judge : public testing::TestWithParam<Row> {};

TEST_P(Judge, GivesTheVerdictOfWhatWasObserved)
{
    const Row& row = GetParam();
    const Judgement j = check::judge(row.seen);
    // An ASSERT, not an EXPECT: it leaves the test on a mismatch, before std::get below could
    // throw for the wrong alternative. The message adds the status or cause that came back, which
    // tells more than the enum number.
    ASSERT_EQ(kind_of(j), row.kind) << status_or_cause(j);
    if (row.kind == Kind::verdict) {
        const auto& v = std::get<check::Verdict>(j);
        EXPECT_EQ(v.status, row.status);
        EXPECT_EQ(sip_code_text(v.sip_code), row.sip);
        EXPECT_EQ(v.reason, row.reason);
        EXPECT_EQ(v.voice, row.voice);
    } else {
        // Can be empty although the observation had a code.
        // TransportRefusedAfterTheCodeItStandsFor saw a 503 but expects "", since the error came
        // from our own transport.
        const std::optional<int> code = code_of(j);
        // For these kinds the status column holds the expected cause, also for renewals and faults
        // of our own. The reason and voice columns are not looked at in this branch.
        EXPECT_EQ(status_or_cause(j), row.status);
        EXPECT_EQ(code ? std::to_string(*code) : "", row.sip);
    }
}

// The last argument names each instance after its row instead of its index, giving names such as
// Rules/Judge.GivesTheVerdictOfWhatWasObserved/Busy. A row can then be run alone with a filter,
// and inserting rows does not rename the others.
INSTANTIATE_TEST_SUITE_P(Rules, Judge, testing::ValuesIn(kRows), [](const auto& info) { return std::string(info.param.name); });

// Answered time goes with an answer only; Retry-After with the path failure.
TEST(JudgeFields, DurationAndRetryAfter)
{
    Observation answered = recorded(codes({200}, Limit::answer));
    // The exact comparison of doubles below holds only as long as the seconds are passed through
    // without arithmetic.
    answered.answered_seconds = 5.6;
    EXPECT_EQ(std::get<check::Verdict>(check::judge(answered)).duration, 5.6);

    Observation busy = codes({486});
    busy.answered_seconds = 3.0;   // nothing was answered: nothing to count
    EXPECT_EQ(std::get<check::Verdict>(check::judge(busy)).duration, 0.0);

    // Here the code alone makes the path failure. If judge returned another alternative, std::get
    // would throw and the test would fail.
    Observation full = codes({100, 503});
    full.retry_after = std::chrono::seconds(120);
    EXPECT_EQ(std::get<check::PathFailure>(check::judge(full)).retry_after, std::chrono::seconds(120));
    // A plain 480 is a verdict and has no Retry-After to read; cause 34 is what turns it into a
    // path failure. This covers the second way to that result, so the wait time must be carried
    // over on both.
    Observation congested = caused(codes({100, 480}), 34);
    congested.retry_after = std::chrono::seconds(60);
    EXPECT_EQ(std::get<check::PathFailure>(check::judge(congested)).retry_after, std::chrono::seconds(60));
}

} // namespace
