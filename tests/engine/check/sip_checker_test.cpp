#include "support/audio_fixture.h"
#include "support/sipp_peer.h"
#include "support/small_disk.h"
#include "support/temp_work_dir.h"
#include "support/test_endpoint.h"
#include "support/test_line.h"
#include "support/test_speech_model.h"

#include "data/result_manager.h"
#include "data/settings.h"
#include "engine/check/sip_checker.h"
#include "platform/wav_info.h"
#include "speech/speech_model.h"
#include "voip/account.h"
#include "voip/endpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// One CSV line of result.csv, fields unquoted.
std::vector<std::string> split_csv_row(const std::string& row)
{
    // Starts with one empty field, so a row always has one field more than it has separating
    // commas, and an empty last column is still counted.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote character, and the second
            // is skipped so that it does not close the field: "a""b" reads as a"b. This test has
            // to come before the one for a closing quote.
            if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The rows of result.csv after the title row, as a spreadsheet shows them.
std::vector<std::vector<std::string>> result_rows()
{
    // Rows are cut at CRLF before quotes are looked at, so this only suits fields without a CRLF
    // of their own. After the last row start moves past the end of the text, and a closing CRLF
    // adds no empty row.
    std::string text = TempWorkDir::read_file("result.csv");
    std::vector<std::vector<std::string>> rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        rows.push_back(split_csv_row(text.substr(start, end - start)));
        start = end + 2;
    }
    if (!rows.empty())
        rows.erase(rows.begin());
    return rows;
}

// The codes of "{100: 0.01, 180: 0.02}".
std::vector<int> codes_of(const std::string& sip_times)
{
    // Returns the codes in the order written. An entry without one to three decimals does not
    // match and goes missing from the list, which then shows up as a difference from the expected
    // codes.
    std::vector<int> codes;
    static const std::regex entry(R"((\d+): \d+\.\d{1,3})");
    for (auto it = std::sregex_iterator(sip_times.begin(), sip_times.end(), entry); it != std::sregex_iterator(); ++it)
        codes.push_back(std::stoi((*it)[1]));
    return codes;
}

const char* const kNotInService = "おかけになった電話番号は現在使われておりません";
const char* const kVoicemail = "ただいま電話に出ることができません";
const char* const kNoKeyword = "ええと";
const char* const kOutOfReach = "おかけになった電話は、電源が入っていないためかかりません";
const std::vector<TestSpeechModel::Utterance> kOutOfReachSpoken = {{0.8, "おかけになった電話は、"},
                                                                   {1.6, "電源が入っていないためかかりません"}};
const char* const kPersonWords = "もしもし、はい。どちら様でしょうか";

struct VerdictCase {
    const char* name;
    std::string scenario;            // empty: no far end
    std::map<std::string, std::string> substitutions;
    std::map<std::string, std::string> globals;
    std::string heard;               // what the recogniser makes of a recording with sound
    std::string server;              // "" : the far end's address
    // Expected row.
    std::string status;
    std::string sip;
    std::string reason;
    std::string voice;
    std::string disconnect;
    std::vector<int> codes;          // keys of sip_times, in order
    bool answered = false;           // duration is the answered time, not 0.0
    double far_end_hz = 440.0;       // the tone the far end plays
    bool fax_tone_detection = true;  // the shared store's setting
    bool with_store = true;          // false: the check gets no settings store
    // Heard as a real recogniser settles it, utterance by utterance; empty:
    // `heard` as one utterance settled at the end only.
    std::vector<TestSpeechModel::Utterance> utterances = {};
    bool early_decision = true;      // the shared store's setting
    // The recording's length in seconds lies within these.
    double recorded_least = 0.0;
    double recorded_most = 1000.0;
    double far_end_seconds = 2.0;    // the length of what the far end plays
    // false: the call ends by itself at once, so whether a recording (and
    // its transcript) and a duration came depends on timing.
    bool media = true;
};

// Found by GoogleTest through argument lookup; a failing case is then printed by its name rather
// than as raw bytes.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

// Sets both the length of the announcement file and the lower bound for the duration of an
// answered call.
constexpr double kAnnouncementSeconds = 1.2;

// A check on a line whose account points at one SIPp far end, with a ring
// timeout of 1 s and a short announcement; the verdict is read back from
// result.csv.
class SipCheckerVerdict : public testing::TestWithParam<VerdictCase> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_SIPP();
        settings.set("timeout", 1);
        settings.set("not_service", "現在使われておりません");
        settings.set("number_error", "番号をお確かめ");
        settings.set("voicemail", "電話に出ることができません, 留守番電話");
        settings.save();
        fs::create_directories("sounds");
        audio::write_wav("sounds/announce.wav", audio::tone(1000.0, kAnnouncementSeconds, 0.3, 16000));
        ep = start_test_endpoint();
    }

    // Members are built in this order and destroyed in reverse: the directory exists before the
    // store does, and the endpoint is gone before the directory is removed.
    TempWorkDir dir;
    SettingsManager settings;
    std::unique_ptr<voip::Endpoint> ep;
};

TEST_P(SipCheckerVerdict, RealExchangeGivesTheRowOfItsVerdict)
{
    const VerdictCase& c = GetParam();
    audio::write_g711_tone("far_end.ul", c.far_end_hz, c.far_end_seconds, 0.5, audio::Law::Ulaw);
    audio::write_g711_tone("far_end.al", c.far_end_hz, c.far_end_seconds, 0.5, audio::Law::Alaw);
    settings.set("fax_tone_detection", c.fax_tone_detection);
    settings.set("early_decision", c.early_decision);
    std::unique_ptr<SippPeer> far_end;
    std::string server = c.server;
    if (!c.scenario.empty()) {
        SippOptions options;
        options.scenario = c.scenario;
        options.substitutions = c.substitutions;
        options.globals = c.globals;
        // A 403 is placed a second time before it counts.
        if (c.substitutions.contains("code") && c.substitutions.at("code") == "403")
            options.calls = 2;
        far_end = std::make_unique<SippPeer>(options);
        ASSERT_TRUE(far_end->start()) << far_end->report();
        server = far_end->address();
    }

    AccountList accounts(1);
    const auto line = line_to(server, accounts[0]);

    // Recordings already named as this check's would be: none may be overwritten.
    fs::create_directories("recordings");
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t < now + 15; ++t)
        TempWorkDir::write_file("recordings/0312345678_" + std::to_string(t) + ".wav", "taken");

    auto model = c.utterances.empty() ? std::make_shared<TestSpeechModel>(c.heard)
                                      : std::make_shared<TestSpeechModel>(c.utterances);
    speech::SharedModel speech_model([model](const fs::path&) { return model; });
    SipChecker::Timing timing;
    timing.no_progress_grace = 1s;
    SipChecker checker(*ep, line, speech_model, timing);
    checker.register_thread();
    const CheckOutcome outcome = checker.check_number("03-1234-5678", c.with_store ? &settings : nullptr);
    EXPECT_EQ(line->current_call, nullptr);
    const auto* path_failure = std::get_if<check::PathFailure>(&outcome.outcome);
    ASSERT_FALSE(path_failure) << path_failure->cause;
    const CheckResult& result = outcome.result;

    ResultManager results;
    results.create();
    results.add(result);
    const auto rows = result_rows();
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    ASSERT_EQ(row.size(), 12u);
    std::string trace = far_end ? far_end->report() : std::string();
    EXPECT_EQ(row[2], "0312345678");
    EXPECT_EQ(row[3], c.status) << row[8] << "\n" << trace;
    EXPECT_EQ(row[4], "201");
    EXPECT_EQ(row[5], c.sip);
    EXPECT_EQ(codes_of(row[6]), c.codes) << row[6];
    EXPECT_TRUE(std::regex_match(row[6], std::regex(R"(\{(\d+: \d+\.\d{1,3}(, (?!\}))?)*\})"))) << row[6];
    EXPECT_EQ(row[7], c.disconnect);
    EXPECT_EQ(row[8], c.reason);
    EXPECT_EQ(row[9], c.voice);
    if (!c.media)
        return;
    const double duration = std::stod(row[10]);
    if (c.answered) {
        EXPECT_GE(duration, kAnnouncementSeconds) << row[10];
        EXPECT_LT(duration, kAnnouncementSeconds + 1.0) << row[10];
    } else {
        EXPECT_EQ(row[10], "0.0");
    }
    // The transcript of the recording, made for calls that reached 183 or 200.
    const bool recorded = std::count(c.codes.begin(), c.codes.end(), 183) + std::count(c.codes.begin(), c.codes.end(), 200) > 0;
    EXPECT_EQ(row[11], recorded ? c.heard : "");
    // The outcome names the file this call was recorded to, past the names taken.
    if (recorded) {
        EXPECT_TRUE(std::regex_match(outcome.recording, std::regex(R"(recordings/0312345678_\d+_2\.wav)")))
            << outcome.recording;
        EXPECT_TRUE(fs::exists(outcome.recording)) << outcome.recording;
        EXPECT_NE(TempWorkDir::read_file(outcome.recording), "taken");
        WavInfo info;
        std::string error;
        ASSERT_TRUE(read_wav_info(outcome.recording, info, error)) << error;
        const double seconds = static_cast<double>(info.frames) / info.frame_rate;
        EXPECT_GE(seconds, c.recorded_least);
        EXPECT_LE(seconds, c.recorded_most);
    } else {
        EXPECT_EQ(outcome.recording, "");
    }
    EXPECT_FALSE(row[0].empty());
    EXPECT_GE(row[1], row[0]);

    for (std::time_t t = now; t < now + 15; ++t)
        EXPECT_EQ(TempWorkDir::read_file("recordings/0312345678_" + std::to_string(t) + ".wav"), "taken");
}

// Values filled into the scenarios that end a call with a final code. The "code" entry is also
// what the test looks at to let the far end expect two calls for a 403.
std::map<std::string, std::string> code(int value, const char* reason)
{
    return {{"code", std::to_string(value)}, {"reason", reason}};
}

const char* const kBySelf = "自分から切断";
const char* const kByFarEnd = "相手から切断";
constexpr double kFaxAnswerTone = 2100.0;   // CED

INSTANTIATE_TEST_SUITE_P(
    Verdicts, SipCheckerVerdict,
    testing::Values(
        VerdictCase{"RingTimeout", "ring_cancel.xml", {}, {}, kNoKeyword, "",
                    "NO_ANSWER", "180", "通常の呼出のままタイムアウト（1秒経過）", "", kBySelf, {100, 180}},
        VerdictCase{"EarlyMediaNotInService", "early_media.xml", {}, {}, kNotInService, "",
                    "無効番号", "183", "ガイダンス検知", "未使用番号ワードにヒット", kBySelf, {100, 183}},
        VerdictCase{"EarlyMediaWithoutKeyword", "early_media.xml", {}, {{"ring_ms", "300"}}, kNoKeyword, "",
                    "NO_ANSWER", "183", "接続前ガイダンス応答のままタイムアウト（7秒経過）", "", kBySelf,
                    {100, 180, 183}},
        VerdictCase{"EarlyMediaEndedByTheNetwork", "early_media_end.xml", code(404, "Not Found"),
                    {{"early_ms", "3000"}}, kNoKeyword, "",
                    "回線不通", "None", "発信の瞬間に相手網から即時強制拒否（無効な番号・機器エラーの可能性高）", "",
                    kByFarEnd, {100, 183, 404}},
        // Early media is heard as it comes: once its settled words name a
        // class, the call ends with the verdict the whole recording gives.
        VerdictCase{"EarlyDecisionOutOfReach", "early_media.xml", {}, {}, kOutOfReach, "",
                    "不在(応答なし)", "183", "ガイダンス検知: 電源OFF・圏外", "電源OFF・圏外ワードにヒット", kBySelf,
                    {100, 183}, false, 440.0, true, true, kOutOfReachSpoken, true, 1.0, 3.5, 9.0},
        VerdictCase{"OutOfReachHeardAfterTheCall", "early_media.xml", {}, {}, kOutOfReach, "",
                    "不在(応答なし)", "183", "ガイダンス検知: 電源OFF・圏外", "電源OFF・圏外ワードにヒット", kBySelf,
                    {100, 183}, false, 440.0, true, true, kOutOfReachSpoken, false, 6.5, 1000.0, 9.0},
        // A prefix the announcements share decides nothing: held to the limit.
        VerdictCase{"SharedPrefixDecidesNothing", "early_media.xml", {}, {}, kNotInService, "",
                    "無効番号", "183", "ガイダンス検知", "未使用番号ワードにヒット", kBySelf, {100, 183}, false,
                    440.0, true, true, {{0.8, "おかけになった電話番号は"}, {-1.0, "現在使われておりません"}}, true,
                    6.5, 1000.0, 9.0},
        // Whoever answers hears the announcement in full.
        VerdictCase{"AnsweredAfterEarlyMediaIsNotCutShort", "early_media_answer.xml", {}, {{"early_ms", "300"}},
                    kNotInService, "", "無効番号", "183", "ガイダンス検知", "未使用番号ワードにヒット", kBySelf,
                    {100, 183, 200}, true, 440.0, true, true,
                    {{0.2, "おかけになった電話番号は"}, {1.0, "現在使われておりません"}}, true, 1.2},
        VerdictCase{"AnsweredByVoicemail", "pcma.xml", {}, {}, kVoicemail, "",
                    "留守番電話", "200", "ガイダンス検知", "留守番電話ワードにヒット", kBySelf, {100, 180, 200},
                    true},
        VerdictCase{"AnsweredByAPerson", "pcma.xml", {}, {}, kNoKeyword, "",
                    "応答あり（稼働中）", "200", "通話接続 (設定ワード該当なし)", "", kBySelf, {100, 180, 200},
                    true},
        VerdictCase{"AnsweredByAPersonWhoSaysSo", "pcma.xml", {}, {}, kPersonWords, "",
                    "応答あり（稼働中）", "200", "通話接続 (人の応答)", "人の応答ワードにヒット", kBySelf,
                    {100, 180, 200}, true},
        // A fax machine says nothing: its answer tone decides, unless words do.
        VerdictCase{"AnsweredByAFaxMachine", "pcma.xml", {}, {}, kNoKeyword, "",
                    "FAX接続", "200", "FAX信号音検知", "FAX信号音を検知", kBySelf, {100, 180, 200}, true,
                    kFaxAnswerTone},
        VerdictCase{"FaxMachineWithoutStoreOrWords", "pcma.xml", {}, {}, "", "",
                    "FAX接続", "200", "FAX信号音検知", "FAX信号音を検知", kBySelf, {100, 180, 200}, true,
                    kFaxAnswerTone, true, false},
        VerdictCase{"FaxMachineWithToneDetectionOff", "pcma.xml", {}, {}, kNoKeyword, "",
                    "応答あり（稼働中）", "200", "通話接続 (設定ワード該当なし)", "", kBySelf, {100, 180, 200}, true,
                    kFaxAnswerTone, false},
        VerdictCase{"FaxMachineWithVoicemailWords", "pcma.xml", {}, {}, kVoicemail, "",
                    "留守番電話", "200", "ガイダンス検知", "留守番電話ワードにヒット", kBySelf, {100, 180, 200}, true,
                    kFaxAnswerTone},
        // Our 488 to an answer we cannot hear: the far end answered, we ended it.
        VerdictCase{"AnsweredWithoutAudioWeCanUse", "answer_g729.xml", {}, {}, kNoKeyword, "",
                    "応答あり（稼働中）", "200", "応答後こちらから切断 (488 Not Acceptable Here: the far end takes neither PCMU nor PCMA)",
                    "", kBySelf, {100, 200}, false, 440.0, true, true, {}, true, 0.0, 1000.0, 2.0, false},
        VerdictCase{"Busy", "final_code.xml", code(486, "Busy Here"), {}, kNoKeyword, "",
                    "話し中", "486", "486 Busy Here (話し中)", "", kByFarEnd, {100, 180, 486}},
        VerdictCase{"Declined", "final_code.xml", code(603, "Decline"), {}, kNoKeyword, "",
                    "着信拒否", "603", "603 着信拒否 (サーバー拒絶)", "", kByFarEnd, {100, 180, 603}},
        VerdictCase{"Forbidden", "final_code.xml", code(403, "Forbidden"), {}, kNoKeyword, "",
                    "着信拒否", "403", "403 着信拒否 (サーバー拒絶)", "", kByFarEnd, {100, 180, 403}},
        VerdictCase{"NotFound", "final_code.xml", code(404, "Not Found"), {}, kNoKeyword, "",
                    "無効番号", "404", "404 無効番号(廃止または入力ミス)", "", kByFarEnd, {100, 180, 404}},
        VerdictCase{"Unavailable", "final_code.xml", code(480, "Temporarily Unavailable"), {}, kNoKeyword, "",
                    "無効番号", "480", "480 無効番号(廃止または入力ミス)", "", kByFarEnd, {100, 180, 480}},
        VerdictCase{"OnlyTrying", "trying_only.xml", {}, {}, kNoKeyword, "",
                    "不在(応答なし)", "100", "タイムアウト (SIP: 100)", "", kBySelf, {100}},
        // A fault of ours before the call: no status code to blame the number for.
        VerdictCase{"ServerWithoutPort", "", {}, {}, kNoKeyword, "127.0.0.1",
                    "ERROR", "", "server \"127.0.0.1\" must be host:port with exactly one colon", "", kByFarEnd, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A ring timeout no call could use stops the check before any call. The
// check reads no settings file of its own: only the store it is given.
TEST(SipCheckerPreparation, UnusableRingTimeoutPlacesNoCall)
{
    TempWorkDir dir;
    SettingsManager settings;
    // The store and the file disagree: the file, written after the store was built, holds a usable
    // 15. If the check read the file, it would not throw.
    settings.set("timeout", "abc");
    fs::create_directories("config");
    TempWorkDir::write_file("config/settings.json", R"({"timeout": 15})");
    auto ep = start_test_endpoint();
    AccountList accounts(1);
    accounts[0].server = "127.0.0.1:9";
    auto line = std::make_shared<SipLine>();
    line->account = &accounts[0];
    auto model = std::make_shared<TestSpeechModel>("");
    speech::SharedModel speech_model([model](const fs::path&) { return model; });
    SipChecker checker(*ep, line, speech_model);
    EXPECT_THROW(checker.check_number("0312345678", &settings), std::invalid_argument);
    EXPECT_EQ(line->current_call, nullptr);
    // The check has to throw before it prepares any recording, so not even the directory may
    // appear.
    EXPECT_FALSE(fs::exists("recordings"));
}

// An announcement whose recording the full disk refuses: what the far end
// said is lost, so the check gives no verdict (nor blames the path), and the
// number can be checked again once there is room.
TEST(SipCheckerOwnFault, RecordingRefusedByAFullDiskGivesNoVerdict)
{
    SKIP_WITHOUT_SIPP();
    TempWorkDir dir;
    audio::write_g711_tone("far_end.ul", 440.0, 2.0, 0.5, audio::Law::Ulaw);
    SippOptions options;
    options.scenario = "early_media_end.xml";
    options.globals = {{"early_ms", "1500"}};
    options.substitutions = {{"code", "404"}, {"reason", "Not Found"}};
    SippPeer far_end(options);   // its files stay in `dir`
    ASSERT_TRUE(far_end.start()) << far_end.report();

    SmallDisk disk(1024 * 1024);
    SKIP_WITHOUT_SMALL_DISK(disk);
    fs::current_path(disk.path());
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{dir.path()};
    SettingsManager settings;
    settings.set("timeout", 1);
    settings.save();
    disk.fill();

    auto ep = start_test_endpoint();
    AccountList accounts(1);
    const auto line = line_to(far_end.address(), accounts[0]);
    auto model = std::make_shared<TestSpeechModel>("おかけになった電話番号は現在使われておりません");
    speech::SharedModel speech_model([model](const fs::path&) { return model; });
    SipChecker checker(*ep, line, speech_model);
    const CheckOutcome outcome = checker.check_number("0312345678", &settings);

    const auto* own_fault = std::get_if<check::OwnFault>(&outcome.outcome);
    ASSERT_TRUE(own_fault) << outcome.result.status << " " << outcome.result.reason << "\n" << far_end.report();
    EXPECT_TRUE(own_fault->cause.starts_with("録音を保存できません: ")) << own_fault->cause;
    EXPECT_FALSE(std::holds_alternative<check::PathFailure>(outcome.outcome));
}

// A missing model refuses the checker; once it is there the next one loads it.
TEST(SipCheckerPreparation, MissingModelRefusesTheCheckerUntilItLoads)
{
    TempWorkDir dir;
    auto ep = start_test_endpoint();
    bool installed = false;
    auto model = std::make_shared<TestSpeechModel>("");
    // `installed` is captured by reference, so setting it later changes what the same SharedModel
    // gets from its loader.
    speech::SharedModel speech_model([&](const fs::path& directory) -> std::shared_ptr<speech::Model> {
        if (!installed)
            throw speech::SpeechError("no model in " + directory.string());
        return model;
    });
    auto line = std::make_shared<SipLine>();
    EXPECT_THROW(SipChecker(*ep, line, speech_model), speech::SpeechError);
    installed = true;
    SipChecker first(*ep, line, speech_model);
    SipChecker second(*ep, line, speech_model);
    // One load for three constructions: the failed attempt is neither counted nor remembered, the
    // first checker loads the model and the second shares it.
    EXPECT_EQ(speech_model.loads(), 1);
}

} // namespace
