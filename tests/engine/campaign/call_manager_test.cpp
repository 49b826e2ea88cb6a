#include "support/audio_fixture.h"
#include "support/kamailio_peer.h"
#include "support/sipp_peer.h"
#include "support/test_campaign_host.h"
#include "support/temp_work_dir.h"
#include "support/udp_sockets.h"
#include "support/test_speech_model.h"

#include "data/logger.h"
#include "data/result_rows.h"
#include "data/resume_store.h"
#include "data/settings.h"
#include "engine/campaign/call_manager.h"
#include "engine/campaign/campaign_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using QueueHost = TestCampaignHost;

AccountRecord account(const std::string& server)
{
    AccountRecord r;
    r.server = server;
    r.extension = "201";
    r.user = "1001";
    r.password = "secret";
    return r;
}

// number -> {status, sip code} of every row of result.csv (a number met
// twice keeps a count in `duplicates`).
std::map<std::string, std::pair<std::string, std::string>> verdicts(int* duplicates = nullptr)
{
    std::map<std::string, std::pair<std::string, std::string>> rows;
    const std::string text = TempWorkDir::read_file("result.csv");
    size_t start = text.find("\r\n");
    while (start != std::string::npos && start + 2 < text.size()) {
        const size_t end = text.find("\r\n", start + 2);
        std::vector<std::string> fields(1);
        for (char c : text.substr(start + 2, end - start - 2)) {
            if (c == ',')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        if (fields.size() > 5) {
            if (rows.contains(fields[2]) && duplicates)
                ++*duplicates;
            rows[fields[2]] = {fields[3], fields[5]};
        }
        start = end;
    }
    return rows;
}

class CallManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_SIPP();
        settings.set("timeout", 1);
        settings.save();
        host.settings = &settings;
        auto model = std::make_shared<TestSpeechModel>("");
        runner = std::make_unique<CallManager>(&logger, &host, [model](const fs::path&) { return model; });
    }

    // A PBX on one port: the accounts register, then every call is refused.
    std::unique_ptr<SippPeer> pbx(int accounts, int calls, int ring_ms)
    {
        SippOptions options = busy_pbx_options(ring_ms);
        options.calls = accounts + calls;
        auto peer = std::make_unique<SippPeer>(options);
        EXPECT_TRUE(peer->start()) << peer->report();
        return peer;
    }

    // A runner that heals within a second: short waits for path failures.
    void quick_healing()
    {
        CheckTiming timing;
        timing.retry_delay = 300ms;
        timing.heal_step = 200ms;
        timing.max_heal_wait = 1s;
        timing.no_response = 2s;
        timing.registration_wait = 10s;
        timing.row_retry = 200ms;
        runner.reset();   // one endpoint per process
        auto model = std::make_shared<TestSpeechModel>("");
        runner = std::make_unique<CallManager>(&logger, &host, [model](const fs::path&) { return model; }, timing);
    }

    // A PBX that answers by number (see pbx_outage.xml), 503 until `until`.
    std::unique_ptr<SippPeer> outage_pbx(std::time_t until, int port = 0)
    {
        SippOptions options;
        options.scenario = "pbx_outage.xml";
        options.registrar = true;
        options.keys = {{"user", "1001"}, {"pass", "secret"}};
        options.globals = {{"until", std::to_string(until)}};
        options.calls = 1000;
        options.timeout = 90s;
        options.port = port;
        auto peer = std::make_unique<SippPeer>(options);
        EXPECT_TRUE(peer->start()) << peer->report();
        return peer;
    }

    TempWorkDir dir;
    SettingsManager settings;
    LogLines log_lines;
    Logger logger{&log_lines};
    QueueHost host;
    std::unique_ptr<CallManager> runner;
    AccountList accounts;
};

// The host was told of each row of result.csv once, as the file holds it,
// with the file its call was recorded to ("" for none), named after its
// number. Returns how many rows came with a recording.
int expect_told_as_written(const QueueHost& host)
{
    std::vector<ResultRow> told;
    int recorded = 0;
    for (const auto& [row, recording] : host.rows) {
        told.push_back(row);
        if (recording.empty())
            continue;
        ++recorded;
        EXPECT_TRUE(std::regex_match(recording, std::regex("recordings/" + row.number + R"(_\d+(_\d+)?\.wav)")))
            << recording;
        EXPECT_TRUE(fs::exists(recording)) << recording;
    }
    const std::vector<ResultRow> written = read_result_file("result.csv");
    EXPECT_EQ(told.size(), written.size());
    EXPECT_TRUE(std::is_permutation(told.begin(), told.end(), written.begin(), written.end()));
    return recorded;
}

const std::vector<std::string> kByNumber = {"0311110200", "0311110486", "0311110404", "0311120486", "0311120404"};

using Verdict = std::pair<std::string, std::string>;   // status, SIP code

// The verdict by the number's last three digits.
const std::map<std::string, Verdict> kByEnding = {
    {"200", {"応答あり（稼働中）", "200"}}, {"486", {"話し中", "486"}}, {"404", {"無効番号", "404"}},
    {"403", {"着信拒否", "403"}},           {"480", {"無効番号", "480"}}};

// Every number has one row, with the verdict its ending says.
void expect_true_verdicts(const std::vector<std::string>& numbers)
{
    int duplicates = 0;
    const auto rows = verdicts(&duplicates);
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(rows.size(), numbers.size());
    for (const std::string& number : numbers) {
        ASSERT_TRUE(rows.contains(number)) << number;
        EXPECT_EQ(rows.at(number), kByEnding.at(number.substr(number.size() - 3))) << number;
    }
}

// Two lines share three numbers: each line takes the next as soon as it is
// free, every number gets its row and its verdict line, the list ends done.
TEST_F(CallManagerTest, LinesShareTheListAndTheEndOfTheListClosesThem)
{
    auto far_end = pbx(2, 3, 600);
    accounts = {account(far_end->address()), account(far_end->address())};
    runner->load_numbers({"0311110001", "0311110002", "0311110003"});
    host.run_posted();
    ASSERT_EQ(host.shown.back(), (std::pair{0, 3}));

    EXPECT_TRUE(runner->start(accounts));
    host.run_posted();
    EXPECT_EQ(runner->position(), (std::pair{3, 3}));
    EXPECT_FALSE(runner->running());
    EXPECT_FALSE(runner->registered()) << "a finished list ends the lines";
    EXPECT_EQ(result_file_rows(), 3);
    EXPECT_EQ(log_lines.count("SIP登録完了: 2 アカウント"), 1);
    EXPECT_EQ(log_lines.count("判定: 話し中 ()"), 3);
    EXPECT_EQ(log_lines.count("全件終了"), 1);
    EXPECT_EQ(expect_told_as_written(host), 0) << "a busy line plays nothing to record";
    ASSERT_EQ(host.shown.size(), 4u);
    EXPECT_EQ(host.shown.back(), (std::pair{3, 3}));
    // Progress counts numbers handed out: the first update after one check
    // may already count the number the other line took meanwhile.
    EXPECT_GE(host.shown[1].first, 1);
}

// Answered calls are recorded: each row is told with its own recording.
TEST_F(CallManagerTest, EachRowIsToldWithTheRecordingOfItsCall)
{
    audio::write_g711_tone("far_end_1.ul", 440.0, 1.0, 0.5, audio::Law::Ulaw);
    audio::write_g711_tone("far_end_2.ul", 660.0, 1.0, 0.5, audio::Law::Ulaw);
    fs::create_directories("sounds");
    audio::write_wav("sounds/announce.wav", audio::tone(1000.0, 0.5, 0.3, 16000));
    SippOptions options;
    options.scenario = "answer_play.xml";
    options.registrar = true;
    options.keys = {{"user", "1001"}, {"pass", "secret"}};
    options.calls = 3;
    SippPeer far_end(options);
    ASSERT_TRUE(far_end.start()) << far_end.report();
    accounts = {account(far_end.address())};
    runner->load_numbers({"0311110001", "0311110002"});

    EXPECT_TRUE(runner->start(accounts));
    EXPECT_EQ(result_file_rows(), 2);
    EXPECT_EQ(expect_told_as_written(host), 2);
}

// The call rate is capped over all lines: 30 numbers refused at once by
// the PBX on 8 lines at 10 calls a second start over at least 2.9 s.
TEST_F(CallManagerTest, CallRateCapSpacesTheStartsOfAllLines)
{
    settings.set("max_calls_per_second", 10);
    auto far_end = pbx(8, 30, 0);
    accounts = AccountList(8, account(far_end->address()));
    std::vector<std::string> list;
    for (int i = 0; i < 30; ++i)
        list.push_back("03" + std::to_string(11110000 + i));
    runner->load_numbers(list);

    ASSERT_TRUE(runner->start(accounts));
    EXPECT_EQ(result_file_rows(), 30);
    const auto registered = log_lines.last("SIP登録完了: 8 アカウント");
    const auto last_start = log_lines.last("チェック開始: ");
    ASSERT_TRUE(registered && last_start);
    EXPECT_GE(*last_start - *registered, 2.9s);
}

// A stop that comes while the lines register ends the run before any
// number; the lines stay for the next Start, which carries on.
TEST_F(CallManagerTest, StopBeforeTheWorkersLeavesEveryNumberForTheNextStart)
{
    auto far_end = pbx(2, 1, 0);   // each Start registers the line anew
    accounts = {account(far_end->address())};
    runner->load_numbers({"0311110001"});
    runner->stop();
    EXPECT_TRUE(runner->start(accounts));
    EXPECT_EQ(runner->position(), (std::pair{0, 1}));
    EXPECT_EQ(log_lines.count("🏁 【回線】架電スレッドが安全に終了しました。"), 1);
    EXPECT_TRUE(runner->registered());

    EXPECT_TRUE(runner->start(accounts)) << "the stop counted for that run only";
    EXPECT_EQ(runner->position(), (std::pair{1, 1}));
    EXPECT_EQ(result_file_rows(), 1);
    EXPECT_EQ(log_lines.count("判定: 話し中 ()"), 1);
}

TEST_F(CallManagerTest, RefusedRegistrationStartsNoWorker)
{
    SippOptions options = registrar_options("other");
    SippPeer registrar(options);
    ASSERT_TRUE(registrar.start()) << registrar.report();
    accounts = {account(registrar.address())};
    runner->load_numbers({"0311110001"});
    EXPECT_FALSE(runner->start(accounts));
    EXPECT_EQ(log_lines.count("SIP登録失敗"), 1);
    EXPECT_EQ(runner->position(), (std::pair{0, 1}));
    EXPECT_FALSE(fs::exists("result.csv"));
}

// Trunks full for a few seconds: every INVITE gets 503. No row is written
// for them, the run pauses after three in a row, and once the PBX answers
// again every number gets its true verdict, written once.
TEST_F(CallManagerTest, ServiceUnavailableWritesNoRowAndEveryNumberGetsItsVerdictLater)
{
    quick_healing();
    auto far_end = outage_pbx(std::time(nullptr) + 3);
    accounts = {account(far_end->address())};
    runner->load_numbers(kByNumber);
    EXPECT_TRUE(runner->start(accounts));

    expect_true_verdicts(kByNumber);
    EXPECT_EQ(expect_told_as_written(host), 0) << "a path failure tells nothing";
    EXPECT_EQ(runner->position(), (std::pair{5, 5}));
    EXPECT_EQ(log_lines.count("全件終了"), 1);
    EXPECT_GE(log_lines.count("⚠️ 回線エラー: SIP: 503。回線の復旧を待っています。"), 1);
    EXPECT_GE(log_lines.count("✅ 回線が復旧しました。架電を再開します。"), 1);
    EXPECT_GE(log_lines.count_starting("⚠️ 回線エラーのため判定を保留しました"), 3);
}

// The PBX goes away after the line registered: nothing listens on its
// port. The refusal is known at once, the run pauses and holds the numbers;
// a PBX on the same port brings the line back and the run goes on.
TEST_F(CallManagerTest, NothingListeningPausesTheRunUntilThePbxIsBack)
{
    quick_healing();
    settings.set("max_calls_per_second", 2);
    auto far_end = outage_pbx(0, restartable_port());
    const int port = far_end->sip_port();
    accounts = {account(far_end->address())};
    runner->load_numbers(kByNumber);
    std::thread run([this] { runner->start(accounts); });

    ASSERT_TRUE(log_lines.wait_for("判定: "));
    far_end->stop();
    const bool paused = log_lines.wait_for("⚠️ 回線エラー: 送信エラー: Connection refused");
    const auto [handed_out, count] = runner->position();
    const size_t rows_while_down = result_file_rows();
    auto back = outage_pbx(0, port);
    if (!back->running())
        runner->stop();   // the line would wait for it for ever
    run.join();
    ASSERT_TRUE(back->running()) << back->report();

    EXPECT_TRUE(paused);
    EXPECT_LT(handed_out, count) << "the refused number went back to the list";
    EXPECT_LT(rows_while_down, kByNumber.size());
    expect_true_verdicts(kByNumber);
    EXPECT_EQ(log_lines.count("✅ 回線が復旧しました。架電を再開します。"), 1);
    EXPECT_EQ(log_lines.count("全件終了"), 1);
}

// A PBX that forgot the line (as after its restart) refuses its calls with
// 403 until the line registers again: the line registers anew at once and
// the same number is placed again, so it gets its true verdict.
TEST_F(CallManagerTest, ForbiddenUntilTheLineRegistersAgainIsNoVerdict)
{
    SippOptions options;
    options.scenario = "forgetful_pbx.xml";
    options.keys = {{"user", "1001"}, {"pass", "secret"}};
    options.calls = 1000;
    SippPeer far_end(options);
    ASSERT_TRUE(far_end.start()) << far_end.report();
    accounts = {account(far_end.address())};
    runner->load_numbers({"0311110001", "0311110002"});
    EXPECT_TRUE(runner->start(accounts));

    const auto rows = verdicts();
    EXPECT_EQ(rows.size(), 2u);
    for (const auto& [number, verdict] : rows)
        EXPECT_EQ(verdict, (std::pair<std::string, std::string>{"話し中", "486"})) << number;
    EXPECT_NE(far_end.messages().find("403 Not Registered"), std::string::npos) << far_end.report();
}

// Lines of Kamailio's log, one list per run ("=== run N ..." starts each).
std::vector<std::vector<std::string>> kamailio_runs(const std::string& log)
{
    std::vector<std::vector<std::string>> runs;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        if (line.starts_with("=== run "))
            runs.emplace_back();
        else if (!runs.empty())
            runs.back().push_back(line);
        at = end + 1;
    }
    return runs;
}

// Kamailio, with four workers handling requests in any order, is the
// registrar and the PBX, and it restarts once mid-run. The far end's own
// 403 and the registrar's "403 Not Registered" each make a line renew its
// registration, and no renewal may drop a binding: every number gets its
// true verdict, and no INVITE meets a registrar that forgot its line but
// the ones right after the restart.
TEST_F(CallManagerTest, RealRegistrarRestartedMidRunJudgesEveryNumberTruly)
{
    SKIP_WITHOUT_KAMAILIO();
    quick_healing();
    SippOptions far_options;
    far_options.scenario = "refusals_by_number.xml";
    far_options.globals = {{"ring_ms", "300"}};
    far_options.calls = 1000;
    far_options.timeout = 120s;
    SippPeer far_end(far_options);
    ASSERT_TRUE(far_end.start()) << far_end.report();
    KamailioOptions pbx_options;
    pbx_options.far_end = far_end.address();
    KamailioPeer pbx(pbx_options);
    ASSERT_TRUE(pbx.start()) << pbx.report();

    for (const auto& [user, password] : pbx_options.users) {
        AccountRecord line = account(pbx.address());
        line.user = line.extension = user;
        line.password = password;
        accounts.push_back(line);
    }
    std::vector<std::string> numbers;
    for (int i = 0; i < 5; ++i)
        for (const char* ending : {"403", "486", "404", "480"})
            numbers.push_back("03111" + std::to_string(i) + "2" + ending);
    runner->load_numbers(numbers);
    std::thread run([this] { runner->start(accounts); });
    const auto rows_before = [] { return result_file_rows(); };
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (rows_before() < 6 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    const bool restarted = pbx.restart();
    if (!restarted)
        runner->stop();   // the lines would re-register for ever
    run.join();

    ASSERT_TRUE(restarted) << pbx.report();
    expect_true_verdicts(numbers);

    const auto runs = kamailio_runs(pbx.log());
    ASSERT_EQ(runs.size(), 2u) << pbx.report();
    for (const std::string& line : runs[0])
        EXPECT_EQ(line.find("INVITE from unregistered"), std::string::npos) << line << "\n" << pbx.report();
    // After the restart a line may meet the forgetful registrar only until
    // it has registered again.
    std::set<std::string> registered_again;
    for (const std::string& line : runs[1]) {
        for (const auto& [user, password] : pbx_options.users) {
            if (line.find("REGISTER " + user + " ok") != std::string::npos)
                registered_again.insert(user);
            if (line.find("INVITE from unregistered '" + user + "'") != std::string::npos) {
                EXPECT_FALSE(registered_again.contains(user)) << line << "\n" << pbx.report();
            }
        }
    }
}

// Kamailio dies while a call rings through it: our CANCEL at the ring
// timeout reaches nobody, so the number gets no row and waits; once the PBX
// is back the line registers again and the number gets its true row.
TEST_F(CallManagerTest, PbxThatDiesWhileACallRingsLeavesTheNumberForLater)
{
    SKIP_WITHOUT_KAMAILIO();
    quick_healing();
    SippOptions far_options;
    far_options.scenario = "by_number.xml";
    far_options.calls = 10;
    far_options.timeout = 90s;
    SippPeer far_end(far_options);
    ASSERT_TRUE(far_end.start()) << far_end.report();
    KamailioOptions pbx_options;
    pbx_options.far_end = far_end.address();
    KamailioPeer pbx(pbx_options);
    ASSERT_TRUE(pbx.start()) << pbx.report();
    AccountRecord line = account(pbx.address());
    line.user = line.extension = "201";
    line.password = pbx_options.users.at("201");
    accounts = {line};
    runner->load_numbers({"0311110001"});
    std::thread run([this] { runner->start(accounts); });

    const bool ringing = log_lines.wait_for("チェック開始: 0311110001");
    std::this_thread::sleep_for(300ms);   // 100 and 180 come within milliseconds
    pbx.stop();
    const bool held = log_lines.wait_for("⚠️ 回線エラーのため判定を保留しました [0311110001]: CANCEL応答なし", 20s);
    const int rows_while_down = result_file_rows();
    const bool back = pbx.restart();
    if (!back)
        runner->stop();
    run.join();

    EXPECT_TRUE(ringing);
    EXPECT_TRUE(held) << pbx.report();
    EXPECT_EQ(rows_while_down, 0) << "a CANCEL heard by nobody is no verdict";
    ASSERT_TRUE(back) << pbx.report();
    int duplicates = 0;
    const auto rows = verdicts(&duplicates);
    EXPECT_EQ(duplicates, 0);
    ASSERT_TRUE(rows.contains("0311110001"));
    EXPECT_EQ(rows.at("0311110001"), (Verdict{"NO_ANSWER", "180"})) << "rang until our timeout, CANCEL answered";
}

// result.csv cannot be written for a while (another program holds it):
// the row waits in memory, no number is taken meanwhile, the checkpoint
// stays behind the rows on disk, and every row arrives once.
TEST_F(CallManagerTest, UnwritableResultFileLosesNoRow)
{
    quick_healing();
    settings.set("max_calls_per_second", 4);
    auto far_end = outage_pbx(0);
    const std::vector<std::string> numbers = {"0311110486", "0311110404", "0311120486"};
    write_resume_copy("0311110486\n0311110404\n0311120486\n");
    accounts = {account(far_end->address())};
    runner->load_numbers(numbers);
    std::thread run([this] { runner->start(accounts); });

    ASSERT_TRUE(log_lines.wait_for("判定: "));
    // Replaced by a directory: even root cannot append to it.
    const std::string kept = TempWorkDir::read_file("result.csv");
    fs::remove("result.csv");
    fs::create_directory("result.csv");
    const bool refused = log_lines.wait_for("⚠️ result.csv に書き込めません（他のアプリで開いていませんか）: ");
    const long started = log_lines.count_starting("チェック開始: ");
    std::this_thread::sleep_for(1s);   // a few retries while the file stays refused
    const long started_later = log_lines.count_starting("チェック開始: ");
    const auto checkpoint = read_resume_state();
    const std::size_t told_while_refused = [this] {
        std::lock_guard lock(host.mutex);
        return host.rows.size();
    }();
    fs::remove("result.csv");
    TempWorkDir::write_file("result.csv", kept);
    run.join();

    EXPECT_TRUE(refused);
    EXPECT_EQ(started_later, started) << "no number is taken while a row waits";
    ASSERT_TRUE(checkpoint);
    EXPECT_LE(checkpoint->position, 1u) << "the checkpoint stays behind the rows on disk";
    int duplicates = 0;
    const auto rows = verdicts(&duplicates);
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(told_while_refused, parse_result_rows(kept).size()) << "a row waiting in memory is not told";
    expect_told_as_written(host);
    EXPECT_EQ(log_lines.count_starting("⚠️ result.csv に書き込めません"), 1);
    EXPECT_EQ(log_lines.count("全件終了"), 1);
}

// A list resumed part-way counts the numbers done before it: 100 lines in
// the resume copy, 60 left, one handed out shows 41 / 100.
TEST_F(CallManagerTest, ProgressCountsTheNumbersDoneBeforeAResume)
{
    std::string copy;
    for (int i = 0; i < 100; ++i)
        copy += "03" + std::to_string(10000000 + i) + "\n";
    write_resume_copy(copy);
    runner->load_numbers(std::vector<std::string>(60, "0311110001"));
    EXPECT_EQ(host.shown.back(), (std::pair{40, 100}));
    runner->update_progress(1, 60);
    EXPECT_EQ(host.shown.back(), (std::pair{41, 100}));
}

} // namespace
