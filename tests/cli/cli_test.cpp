#include "support/answer_clips.h"
#include "support/audio_fixture.h"
#include "support/child_process.h"
#include "support/model_hub.h"
#include "support/sipp_peer.h"
#include "support/small_disk.h"
#include "support/temp_work_dir.h"

#include "data/csv_manager.h"
#include "data/result_manager.h"
#include "data/utf8_text.h"
#include "platform/instance_lock.h"
#include "speech/model_catalog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A time zone in which it is about 10:00 now, so the calling window is open
// whenever the tests run.
std::string morning_zone()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    int ahead = 10 * 60 - (utc.tm_hour * 60 + utc.tm_min);   // local minus UTC, minutes
    if (ahead > 12 * 60)
        ahead -= 24 * 60;
    if (ahead < -12 * 60)
        ahead += 24 * 60;
    // POSIX counts the other way: what to add to local time to get UTC.
    const int west = -ahead;
    char zone[32];
    std::snprintf(zone, sizeof zone, "TZ=BRV%c%02d:%02d", west < 0 ? '-' : '+', std::abs(west) / 60, std::abs(west) % 60);
    return zone;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The rows of result.csv (or of the command's output) after the title row.
std::vector<std::vector<std::string>> result_rows(std::string text)
{
    if (text.starts_with(utf8_bom))
        text.erase(0, utf8_bom.size());
    auto rows = CsvManager::parse_rows(text);
    if (!rows.empty())
        rows.erase(rows.begin());
    return rows;
}

// How many rows a result file holds while a run still writes it: a read
// may catch the last row half written.
std::size_t finished_rows(const std::string& text)
{
    return result_rows(text.substr(0, CsvManager::whole_rows_end(text))).size();
}

// Number to the times it has a row.
std::map<std::string, int> rows_per_number(const std::vector<std::vector<std::string>>& rows)
{
    std::map<std::string, int> counts;
    for (const auto& row : rows)
        ++counts[row.at(2)];
    return counts;
}

// The last "完了 {done} / {total}" line of the progress output, without the
// calls under way.
std::string last_progress(const std::string& out)
{
    static const std::regex progress(R"((完了 \d+ / \d+)(・通話中 \d+)?)");
    const auto lines = lines_of(out);
    std::smatch match;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (std::regex_match(*line, match, progress))
            return match[1];
    return {};
}

class CliTest : public testing::Test {
protected:
    // A PBX on one port: `accounts` registrations, then every call answered
    // by its number's ending (by_number.xml).
    std::unique_ptr<SippPeer> pbx(int ring_ms, const std::string& password = "secret")
    {
        SippOptions options;
        options.scenario = "by_number.xml";
        options.registrar = true;
        options.keys = {{"user", "1001"}, {"pass", password}};
        options.globals = {{"ring_ms", std::to_string(ring_ms)}};
        options.calls = 400;
        options.timeout = 180s;
        auto peer = std::make_unique<SippPeer>(options);
        EXPECT_TRUE(peer->start()) << peer->report();
        return peer;
    }

    // One account per line, all on `server`.
    // `extra`: more members of the settings object, each ending in ", ".
    static void write_settings(const std::string& server, int lines, int ring_timeout = 1,
                               const std::string& end_time = "20:00", const std::string& extra = "")
    {
        std::string accounts;
        for (int i = 0; i < lines; ++i)
            accounts += std::string(i ? "," : "") + R"({"server": ")" + server +
                        R"(", "extension": "20)" + std::to_string(i) + R"(", "user": "1001", "password": "secret", "status": "登録中"})";
        TempWorkDir::write_file("config/settings.json",
                                "{" + extra + R"("timeout": )" + std::to_string(ring_timeout) + R"(, "end_time": ")" + end_time +
                                    R"(", "accounts": [)" + accounts + "]}");
    }

    // `program`: brenvik-cli, or its build with the test speech model.
    static std::vector<std::string> command(std::vector<std::string> arguments, const char* program = BRENVIK_CLI)
    {
        arguments.insert(arguments.begin(), program);
        return arguments;
    }

    static ChildResult cli(std::vector<std::string> arguments, const char* program = BRENVIK_CLI)
    {
        return run_child(command(std::move(arguments), program), {morning_zone()}, 90s);
    }

    // "0312" + two digits + ending: a list the PBX answers by the ending.
    static std::vector<std::string> numbers(int count, const std::string& ending)
    {
        std::vector<std::string> list;
        for (int i = 0; i < count; ++i)
            list.push_back("0312" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ending);
        return list;
    }

    static void write_list(const std::vector<std::string>& list)
    {
        std::string text = "電話番号\r\n";
        for (const auto& number : list)
            text += number + "\r\n";
        TempWorkDir::write_file("list.csv", text);
    }

    TempWorkDir dir;
};

TEST_F(CliTest, CheckPrintsTheResultRowOfEachNumberAndAppendsThem)
{
    SKIP_WITHOUT_SIPP();
    auto far_end = pbx(0);
    write_settings(far_end->address(), 1);

    const ChildResult run = cli({"check", "--without-speech", "0312340001", "0312340486", "0312340404"});
    ASSERT_EQ(run.code, 0) << run.err;

    const auto err = lines_of(run.err);
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err.front().find("--without-speech"), std::string::npos) << "the first line says how it runs";
    EXPECT_TRUE(run.out.starts_with(ResultManager::title_row())) << run.out;
    struct Expected {
        const char* number;
        const char* status;
        const char* sip;
    };
    const Expected expected[] = {
        {"0312340001", "NO_ANSWER", "180"},
        {"0312340486", "話し中", "486"},
        {"0312340404", "無効番号", "404"},
    };
    const auto rows = result_rows(run.out);
    ASSERT_EQ(rows.size(), std::size(expected)) << run.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].number);
        ASSERT_EQ(rows[i].size(), 12u);
        EXPECT_EQ(rows[i][2], expected[i].number);
        EXPECT_EQ(rows[i][3], expected[i].status);
        EXPECT_EQ(rows[i][4], "200");
        EXPECT_EQ(rows[i][5], expected[i].sip);
    }
    EXPECT_EQ(TempWorkDir::read_file("result.csv"), std::string(utf8_bom) + run.out);
    EXPECT_EQ(run.out.find("[CHECK]"), std::string::npos) << "trace lines only with --verbose";
    EXPECT_EQ(run.err.find("[CHECK]"), std::string::npos) << "trace lines only with --verbose";
}

// Far ends that refuse as gateways from the telephone network do: the
// Q.850 cause decides where one came, 410 and 604 say the number is gone,
// and a cause that speaks of the path gives no row at all.
TEST_F(CliTest, CheckGivesEachRefusalTheVerdictOfTheNetworksCause)
{
    SKIP_WITHOUT_SIPP();
    SippOptions options;
    options.scenario = "causes_by_number.xml";
    options.registrar = true;
    options.keys = {{"user", "1001"}, {"pass", "secret"}};
    options.calls = 20;
    options.timeout = 60s;
    SippPeer far_ends(options);
    ASSERT_TRUE(far_ends.start()) << far_ends.report();
    write_settings(far_ends.address(), 1);

    struct FarEnd {
        const char* number;
        const char* status;    // nullptr: no row, the path failed
        const char* sip;
        const char* reason;    // for no row: what the log says instead
    };
    const FarEnd far_end_table[] = {
        {"0312340480", "不在(応答なし)", "480", "480 電源OFF・圏外 (Q.850 20)"},
        {"0312340404", "無効番号", "404", "404 無効番号 (Q.850 1: 欠番)"},
        {"0312340410", "無効番号", "410", "410 番号変更・移転 (Gone)"},
        {"0312340604", "無効番号", "604", "604 存在しない番号"},
        {"0312340503", nullptr, "", "⚠️ 判定できませんでした [0312340503]: 回線エラー (SIP: 503 (Q.850 34: No circuit/channel available))"},
    };
    std::vector<std::string> arguments = {"check", "--without-speech"};
    for (const auto& far_end : far_end_table)
        arguments.push_back(far_end.number);
    const ChildResult run = cli(arguments);
    EXPECT_EQ(run.code, 1) << "a number without a verdict fails the command\n" << run.err;

    const auto rows = result_rows(run.out);
    auto row = rows.begin();
    for (const auto& far_end : far_end_table) {
        SCOPED_TRACE(far_end.number);
        if (!far_end.status) {
            EXPECT_NE(run.err.find(std::string(far_end.reason) + "\n"), std::string::npos) << run.err;
            continue;
        }
        ASSERT_NE(row, rows.end()) << run.out << run.err;
        ASSERT_EQ(row->size(), 12u);
        EXPECT_EQ((*row)[2], far_end.number);
        EXPECT_EQ((*row)[3], far_end.status);
        EXPECT_EQ((*row)[5], far_end.sip);
        EXPECT_EQ((*row)[8], far_end.reason);
        ++row;
    }
    EXPECT_EQ(row, rows.end()) << run.out;
    EXPECT_EQ(TempWorkDir::read_file("result.csv"), std::string(utf8_bom) + run.out);
}

// A directory the window never saved holds no keyword lists; the command
// listens for the window's defaults all the same, so the network's
// not-in-service announcement is 無効番号 through `check` and `run` alike.
TEST_F(CliTest, FreshDirectoryHearsTheDefaultKeywords)
{
    SKIP_WITHOUT_SIPP();
    // The network ends its announcement itself: with no keyword heard that
    // would be 回線不通.
    audio::write_g711_tone("far_end.ul", 440.0, 1.0, 0.5, audio::Law::Ulaw);
    SippOptions options;
    options.scenario = "early_media_end.xml";
    options.registrar = true;
    options.keys = {{"user", "1001"}, {"pass", "secret"}};
    options.substitutions = {{"code", "404"}, {"reason", "Not Found"}};
    options.globals = {{"early_ms", "1500"}};
    options.calls = 20;
    options.timeout = 60s;
    SippPeer far_end(options);
    ASSERT_TRUE(far_end.start()) << far_end.report();
    write_settings(far_end.address(), 1);
    write_list({"0312340001"});

    const struct {
        std::vector<std::string> arguments;
        bool rows_on_standard_output;   // otherwise in result.csv
    } commands[] = {
        {{"check", "0312340001"}, true},
        {{"run", "list.csv", "--until", "20:00"}, false},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.arguments.front());
        const ChildResult run = cli(c.arguments, BRENVIK_CLI_TEST_SPEECH);
        ASSERT_EQ(run.code, 0) << run.err << far_end.report();
        const auto rows = result_rows(c.rows_on_standard_output ? run.out : TempWorkDir::read_file("result.csv"));
        ASSERT_EQ(rows.size(), 1u) << run.out;
        EXPECT_EQ(rows[0][3], "無効番号") << run.err;
        EXPECT_EQ(rows[0][5], "183");
        EXPECT_EQ(rows[0][8], "ガイダンス検知");
        EXPECT_EQ(rows[0][9], "未使用番号ワードにヒット");
    }
}

// The command listens with the lists of the settings, every class's: the
// same words judged by another class once the operator moved them there.
TEST_F(CliTest, CheckUsesEveryClassListOfTheSettings)
{
    SKIP_WITHOUT_SIPP();
    audio::write_g711_tone("far_end.ul", 440.0, 1.0, 0.5, audio::Law::Ulaw);
    SippOptions options;
    options.scenario = "early_media_end.xml";
    options.registrar = true;
    options.keys = {{"user", "1001"}, {"pass", "secret"}};
    options.substitutions = {{"code", "404"}, {"reason", "Not Found"}};
    options.globals = {{"early_ms", "1500"}};
    options.calls = 20;
    options.timeout = 60s;
    SippPeer far_end(options);
    ASSERT_TRUE(far_end.start()) << far_end.report();
    write_settings(far_end.address(), 1, 1, "20:00", R"("not_service": "", "number_changed": "使われて", )");

    const ChildResult run = cli({"check", "0312340001"}, BRENVIK_CLI_TEST_SPEECH);
    ASSERT_EQ(run.code, 0) << run.err << far_end.report();
    const auto rows = result_rows(run.out);
    ASSERT_EQ(rows.size(), 1u) << run.out;
    EXPECT_EQ(rows[0][3], "無効番号") << run.err;
    EXPECT_EQ(rows[0][5], "183");
    EXPECT_EQ(rows[0][8], "ガイダンス検知: 番号変更");
    EXPECT_EQ(rows[0][9], "番号変更ワードにヒット");
}

TEST_F(CliTest, VerboseShowsTheTraceLinesOnStandardErrorOnly)
{
    SKIP_WITHOUT_SIPP();
    auto far_end = pbx(0);
    write_settings(far_end->address(), 1);

    const ChildResult run = cli({"check", "--verbose", "--without-speech", "0312340486"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("[CHECK] 0312340486"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("[RESULT]"), std::string::npos) << run.err;
    EXPECT_EQ(result_rows(run.out).size(), 1u) << run.out;
    EXPECT_EQ(run.out.find("[CHECK]"), std::string::npos) << run.out;
}

TEST_F(CliTest, CheckWithRefusedCredentialsEndsWithTheRegistrationFailure)
{
    SKIP_WITHOUT_SIPP();
    auto far_end = pbx(0, "another");
    write_settings(far_end->address(), 1);

    const ChildResult run = cli({"check", "--without-speech", "0312340486"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("] SIP登録失敗\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("] ❌ SIP登録失敗: 回線1（内線 200）: 403 Forbidden\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST_F(CliTest, RunWorksATitledListOverTwoLinesToItsEnd)
{
    SKIP_WITHOUT_SIPP();
    auto far_end = pbx(100);
    write_settings(far_end->address(), 2);
    const auto list = numbers(20, "486");
    write_list(list);

    const ChildResult run = cli({"run", "list.csv", "--until", "20:00", "--without-speech"});
    ASSERT_EQ(run.code, 0) << run.err;

    EXPECT_EQ(last_progress(run.out), "完了 20 / 20");
    // A line that ends its check while the other still calls counts that call apart.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("(^|\n)完了 1?\\d / 20・通話中 1\n"))) << run.out;
    const auto rows = result_rows(TempWorkDir::read_file("result.csv"));
    EXPECT_EQ(rows.size(), 20u);
    // It ends with the counts of result.csv, the time it took and the pace.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n判定ごとの件数 \\(result.csv\\):\n話し中 +20\n合計 +20\n"
                                                      "経過時間: 0:00:\\d\\d\n1分あたり: \\d+\\.\\d 件\n$")))
        << run.out;
    std::map<std::string, int> once;
    for (const auto& number : list)
        once[number] = 1;
    EXPECT_EQ(rows_per_number(rows), once);
    EXPECT_NE(run.err.find("【CSV診断】1行目に列タイトルを検出したため、バックアップから自動除外しました。"), std::string::npos);
    EXPECT_NE(run.err.find("SIP登録完了: 2 アカウント"), std::string::npos);
    EXPECT_NE(run.err.find("] 全件終了\n"), std::string::npos) << run.err;
    EXPECT_EQ(TempWorkDir::read_file("resume.txt"), "resume_backup.csv,20");
}

// Ctrl-C stops after the checks in progress; resume does the rest, with the
// end time `run --until` stored.
TEST_F(CliTest, InterruptedRunStoresTheShownPositionAndResumeFinishesTheList)
{
    SKIP_WITHOUT_SIPP();
    auto far_end = pbx(400);
    write_settings(far_end->address(), 2, 1, "");
    const auto list = numbers(20, "486");
    write_list(list);

    ChildProcess run(command({"run", "list.csv", "--until", "20:00", "--without-speech"}), {morning_zone()});
    ASSERT_TRUE(run.start()) << run.error();
    const std::regex past_four("(^|\n)完了 ([4-9]|1[0-9]) / 20");
    ASSERT_TRUE(run.wait_until([&] { return std::regex_search(run.out(), past_four); }, 60s)) << run.out() << run.err();
    run.send_signal(SIGINT);
    ASSERT_EQ(run.wait(60s), 128 + SIGINT) << run.err();

    const std::string shown = last_progress(run.out());
    const std::smatch position = [&] {
        std::smatch m;
        std::regex_match(shown, m, std::regex("完了 ([0-9]+) / 20"));
        return m;
    }();
    ASSERT_FALSE(position.empty()) << run.out();
    const int stopped_at = std::stoi(position[1]);
    EXPECT_LT(stopped_at, 20);
    EXPECT_EQ(TempWorkDir::read_file("resume.txt"), "resume_backup.csv," + std::to_string(stopped_at));
    EXPECT_NE(run.err().find("⚠️ 架電停止を要求しました。"), std::string::npos) << run.err();
    const std::string file = TempWorkDir::read_file("result.csv");
    EXPECT_TRUE(file.ends_with("\r\n"));
    const auto stopped_rows = result_rows(file);
    for (const auto& row : stopped_rows)
        EXPECT_EQ(row.size(), 12u) << "whole rows only";
    // Every number handed out was finished and shown.
    EXPECT_GE(static_cast<int>(stopped_rows.size()), stopped_at);

    EXPECT_EQ(nlohmann::ordered_json::parse(TempWorkDir::read_file("config/settings.json"))["end_time"], "20:00");
    const ChildResult resumed = cli({"resume", "--without-speech"});
    ASSERT_EQ(resumed.code, 0) << resumed.err;
    EXPECT_EQ(last_progress(resumed.out), "完了 20 / 20");
    EXPECT_NE(resumed.err.find("🔄 自動レジューム：前回の続き（" + std::to_string(stopped_at) + "件目以降）"),
              std::string::npos)
        << resumed.err;
    const auto all_rows = result_rows(TempWorkDir::read_file("result.csv"));
    // The summary counts the whole file, the rows of the first run included.
    EXPECT_TRUE(std::regex_search(resumed.out, std::regex("\n合計 +" + std::to_string(all_rows.size()) + "\n")))
        << resumed.out;
    const auto counts = rows_per_number(all_rows);
    ASSERT_EQ(counts.size(), list.size()) << "every number has its row";
    int twice = 0;
    for (const auto& [number, rows] : counts)
        twice += rows - 1;
    // Every check in progress at Stop finished: none is done again.
    EXPECT_EQ(static_cast<int>(stopped_rows.size()), stopped_at);
    EXPECT_EQ(twice, 0);
}

// A run killed outright (SIGKILL) at any moment loses nothing: the files
// stay whole, and resume checks again only what was in progress.
TEST_F(CliTest, KilledRunLosesNoNumberAndResumeFinishesTheList)
{
    SKIP_WITHOUT_SIPP();
    auto far_end = pbx(250);
    write_settings(far_end->address(), 4);
    const auto list = numbers(200, "486");
    write_list(list);

    // Killed three times, each after a different number of further checks.
    int kills = 0;
    for (const int further : {15, 40, 70}) {
        std::vector<std::string> arguments = {kills == 0 ? "run" : "resume", "--until", "20:00", "--without-speech"};
        if (kills == 0)
            arguments.insert(arguments.begin() + 1, "list.csv");
        ChildProcess run(command(arguments), {morning_zone()});
        ASSERT_TRUE(run.start()) << run.error();
        const std::size_t rows_before = result_rows(TempWorkDir::read_file("result.csv")).size();
        ASSERT_TRUE(run.wait_until(
            [&] { return finished_rows(TempWorkDir::read_file("result.csv")) >= rows_before + further; }, 90s))
            << run.err();
        run.send_signal(SIGKILL);
        ASSERT_EQ(run.wait(10s), 128 + SIGKILL);
        ++kills;

        const std::string file = TempWorkDir::read_file("result.csv");
        EXPECT_TRUE(file.ends_with("\r\n")) << "no torn row";
        for (const auto& row : result_rows(file))
            ASSERT_EQ(row.size(), 12u) << "whole rows only";
        EXPECT_TRUE(std::regex_match(TempWorkDir::read_file("resume.txt"), std::regex("resume_backup\\.csv,[0-9]+")))
            << TempWorkDir::read_file("resume.txt");
        EXPECT_TRUE(nlohmann::ordered_json::accept(TempWorkDir::read_file("config/settings.json")));
    }

    const ChildResult finished = cli({"resume", "--until", "20:00", "--without-speech"});
    ASSERT_EQ(finished.code, 0) << finished.err;
    EXPECT_EQ(last_progress(finished.out), "完了 200 / 200");
    const auto all_rows = result_rows(TempWorkDir::read_file("result.csv"));
    const auto counts = rows_per_number(all_rows);
    ASSERT_EQ(counts.size(), list.size()) << "every number has its row";
    int twice = 0;
    for (const auto& [number, rows] : counts) {
        EXPECT_LE(rows, 2) << number;
        twice += rows - 1;
    }
    // Only numbers in progress at a kill, at most one per line, are checked again.
    EXPECT_LE(twice, 4 * kills);
}

// The second signal does not wait for the check in progress: its call is
// cut, and its number is checked again by the next run.
TEST_F(CliTest, SecondSignalEndsTheRunAtOnce)
{
    SKIP_WITHOUT_SIPP();
    auto far_end = pbx(100000);
    write_settings(far_end->address(), 1, 200);
    write_list(numbers(3, "486"));

    ChildProcess run(command({"run", "list.csv", "--until", "20:00", "--without-speech"}), {morning_zone()});
    ASSERT_TRUE(run.start()) << run.error();
    auto logged = [&](const std::string& message) {
        return run.wait_until([&] { return run.err().find(message) != std::string::npos; }, 30s);
    };
    ASSERT_TRUE(logged("チェック開始: 031200486")) << run.err();
    run.send_signal(SIGINT);
    ASSERT_TRUE(logged("⚠️ 架電停止を要求しました。")) << run.err();
    run.send_signal(SIGTERM);
    EXPECT_EQ(run.wait(30s), 128 + SIGTERM) << run.err();
    EXPECT_NE(run.err().find("⚠️ 終了のため、発信中の通話をすべて切断します。"), std::string::npos) << run.err();
    EXPECT_EQ(result_rows(TempWorkDir::read_file("result.csv")).size(), 0u);
    EXPECT_EQ(TempWorkDir::read_file("resume.txt"), "resume_backup.csv,0");
}

TEST_F(CliTest, MissingSpeechModelIsRefusedAsStartRefusesIt)
{
    write_settings("127.0.0.1:9", 1);
    write_list({"0312340486"});
    for (const auto& arguments : {std::vector<std::string>{"check", "0312340486"},
                                  std::vector<std::string>{"run", "list.csv", "--until", "20:00"}}) {
        SCOPED_TRACE(arguments.front());
        const ChildResult run = cli(arguments);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("音声認識モデルエラー: ❌ 音声認識モデルを読み込めません。"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("音声認識モデル「vosk-model-small-ja-0.22」を作業フォルダに配置してから開始してください。"),
                  std::string::npos);
        EXPECT_EQ(result_rows(TempWorkDir::read_file("result.csv")).size(), 0u);
    }
}

// model status and model fetch go through the window's installer: a folder
// or zip of the operator's, or the hub of the settings, with the progress
// on standard output and the outcome in Japanese.
TEST_F(CliTest, ModelStatusAndFetchFromAZipOrTheHub)
{
    const std::string vosk(speech::default_model().folder);
    std::filesystem::create_directories(vosk);
    ChildResult status = cli({"model", "status"});
    EXPECT_EQ(status.code, 1);
    EXPECT_NE(status.out.find("vosk-small-ja\t"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("使えません（ファイル am/final.mdl がありません）"), std::string::npos) << status.out;
    EXPECT_NE(status.err.find("brenvik-cli model fetch"), std::string::npos) << status.err;

    // A zip of the model as its makers pack it: everything in one folder.
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
        "z.writestr('vosk-model-small-ja-0.22/am/final.mdl', b'm' * 2000000)\n"
        "z.writestr('vosk-model-small-ja-0.22/conf/model.conf', b'--x\\n')\n"
        "z.close()\n";
    ASSERT_EQ(run_child({program_on_path("python3"), "-c", script, "model.zip"}, {}, 30s).code, 0);
    ChildResult fetched = cli({"model", "fetch", "--from", "model.zip"});
    EXPECT_EQ(fetched.code, 0) << fetched.err;
    EXPECT_NE(fetched.out.find("展開: 1.9 MB / 1.9 MB (100%)"), std::string::npos) << fetched.out;
    EXPECT_NE(fetched.out.find("✅ 音声認識モデル「Vosk 日本語"), std::string::npos) << fetched.out;
    status = cli({"model", "status"});
    EXPECT_EQ(status.code, 0) << status.err;
    EXPECT_NE(status.out.find("インストール済み"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("使用するモデル: vosk-small-ja"), std::string::npos) << status.out;

    // The hub of the settings refuses: a clear word, nothing left, the
    // installed model kept.
    ModelHub refusing(dir.path(), {"--status", "403"});
    if (!refusing.running())
        GTEST_SKIP() << refusing.why_not();
    TempWorkDir::write_file("config/settings.json", R"({"model_source": ")" + refusing.address() + R"("})");
    fetched = cli({"model", "fetch", "--model", "whisper-tiny"});
    EXPECT_EQ(fetched.code, 1);
    EXPECT_NE(fetched.err.find("配布元がこのモデルの提供を断りました（HTTP 403、Xenova/whisper-tiny の config.json）"),
              std::string::npos)
        << fetched.err;
    EXPECT_FALSE(std::filesystem::exists("whisper-tiny"));
    EXPECT_EQ(cli({"model", "status"}).code, 0);
    EXPECT_EQ(cli({"model", "fetch", "--model", "nothing"}).code, 1);
}

TEST_F(CliTest, SecondProgramOnTheDirectoryIsRefused)
{
    write_settings("127.0.0.1:9", 1);
    auto held = InstanceLock::try_acquire();
    ASSERT_TRUE(held);
    for (const auto& arguments : {std::vector<std::string>{"check", "--without-speech", "0312340486"},
                                  std::vector<std::string>{"resume"}}) {
        SCOPED_TRACE(arguments.front());
        const ChildResult run = cli(arguments);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("この作業フォルダは別のBrenvik（画面または brenvik-cli）が使用中です"), std::string::npos)
            << run.err;
    }
    held.reset();
    const ChildResult free = cli({"resume"});
    EXPECT_EQ(free.err.find("使用中"), std::string::npos) << free.err;
}

// Wrong use gives one line and a non-zero code, before anything is touched.
// Any result file: one line per verdict in the operator's order, the total,
// then the span from the first start to the last end and its pace.
TEST_F(CliTest, SummaryCountsTheVerdictsOfAResultFile)
{
    TempWorkDir::write_file("old.csv", std::string(utf8_bom) + ResultManager::title_row() +
        "2026-03-02 10:00:00,2026-03-02 10:00:20,0311,NO_ANSWER,201,,,,,,0.0,\r\n"
        "2026-03-02 10:00:05,2026-03-02 10:00:30,0312,無効番号,202,183,\"{180: 0.5, 183: 1.0}\",,\"a,\r\nb\",,0.0,\r\n"
        "2026-03-02 10:00:30,2026-03-02 10:01:00,0313,NO_ANSWER,201,,,,,,0.0,\r\n"
        "2026-03-02 10:01:00,2026-03-02 10:02:00,0314,話し中,201,486,,,,,0.0,\r\n");
    const ChildResult run = cli({"summary", "old.csv"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "判定ごとの件数 (old.csv):\n"
                       "無効番号        1\n"
                       "NO_ANSWER       2\n"
                       "話し中          1\n"
                       "合計            4\n"
                       "経過時間: 0:02:00\n"
                       "1分あたり: 2.0 件\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists("config")) << "only reads";

    const ChildResult none = cli({"summary"});
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("result.csv を読めません"), std::string::npos) << none.err;
}

TEST_F(CliTest, WrongUseGivesOneClearLine)
{
    write_settings("127.0.0.1:9", 1);
    write_list({"0312340486"});
    struct Case {
        std::vector<std::string> arguments;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"run", "missing.csv"}, 2, "ファイルがありません: missing.csv"},
        {{"run", "list.csv", "--until", "25:00"}, 2, "--until"},
        {{"run", "list.csv", "--until", "8.30"}, 2, "HH:MM"},
        {{"check", "--bogus", "0312340486"}, 2, "--bogus"},
        {{"check"}, 2, "NUMBER is required"},
        // Counted from 1, as the window's 回線1.
        {{"check", "--line", "2", "0312340486"}, 1, "回線 2 はありません"},
        {{"run", "list.csv", "--until", "21:30", "--without-speech"}, 1, "終了時間は --until HH:MM（08:01〜21:00）で指定してください。"},
        {{}, 2, "subcommand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ChildResult run = cli(c.arguments);
        EXPECT_EQ(run.code, c.code);
        const bool notice = !c.arguments.empty() && c.arguments.back() == "--without-speech";
        EXPECT_EQ(lines_of(run.err).size(), notice ? 2u : 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists("result.csv"));

    // A stored ring timeout no call could use: one line saying what is
    // allowed and where to mend it, for a run and a single check alike.
    write_settings("127.0.0.1:9", 1, -3);
    for (const auto& arguments : {std::vector<std::string>{"run", "list.csv", "--until", "20:00"},
                                  std::vector<std::string>{"check", "0312340486"}}) {
        SCOPED_TRACE(arguments.front());
        const ChildResult timeout = cli(arguments);
        EXPECT_EQ(timeout.code, 1);
        EXPECT_EQ(lines_of(timeout.err).size(), 1u) << timeout.err;
        EXPECT_NE(timeout.err.find("発信タイムアウト設定エラー: ❌ 発信タイムアウトは【 1 〜 300 】秒の整数で入力してください。"),
                  std::string::npos)
            << timeout.err;
        EXPECT_NE(timeout.err.find("config/settings.json の timeout を直してください。"), std::string::npos) << timeout.err;
        EXPECT_FALSE(std::filesystem::exists("result.csv"));
    }

    const ChildResult help = cli({"run", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--until"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("終了時間 HH:MM"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--column"), std::string::npos) << help.out;
}

// Lists as operators keep them, from the terminal: a list with names first
// is refused naming the column to give; a number list is no result file.
TEST_F(CliTest, ListWithNamesFirstNeedsItsColumnAndIsNoResultFile)
{
    write_settings("127.0.0.1:9", 1);
    TempWorkDir::write_file("list.csv", "山田商店,03-1234-0486\r\n佐藤工務店,03-1235-0486\r\n");
    const ChildResult run = cli({"run", "list.csv", "--until", "20:00", "--without-speech"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("--column N（1から数えます）で指定してください"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("候補: --column 2  2列目（例: 03-1234-0486、2件）"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists("resume_backup.csv"));

    const ChildResult summary = cli({"summary", "list.csv"});
    EXPECT_EQ(summary.code, 1);
    EXPECT_EQ(lines_of(summary.err).size(), 1u) << summary.err;
    EXPECT_NE(summary.err.find("list.csv は結果ファイル（result.csv の形式）ではありません"), std::string::npos)
        << summary.err;

    const ChildResult unknown = cli({"export", "--with-list", "out.csv", "--verdicts", "無効番号,死んだ番号"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("判定「死んだ番号」はありません"), std::string::npos) << unknown.err;
}

// The list with its column given, run, written back with the verdicts, the
// busy numbers checked again; the summary counts each number once.
TEST_F(CliTest, RunByColumnThenExportWithTheListAndRecheck)
{
    SKIP_WITHOUT_SIPP();
    auto far_end = pbx(100);
    write_settings(far_end->address(), 1);
    TempWorkDir::write_file("list.csv", "山田商店,03-1234-0404\r\n佐藤工務店,03-1235-0486\r\n");
    const ChildResult run = cli({"run", "list.csv", "--column", "2", "--until", "20:00", "--without-speech"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(result_rows(TempWorkDir::read_file("result.csv")).size(), 2u);

    const ChildResult dead = cli({"export", "--with-list", "dead.csv", "--verdicts", "無効番号"});
    ASSERT_EQ(dead.code, 0) << dead.err;
    const std::string exported = TempWorkDir::read_file("dead.csv");
    EXPECT_TRUE(exported.starts_with("山田商店,03-1234-0404,無効番号,")) << exported;
    EXPECT_EQ(exported.find("佐藤工務店"), std::string::npos) << exported;

    const ChildResult again = cli({"recheck", "--until", "20:00", "--without-speech"});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.err.find("未確定の番号を再チェックします: 1件"), std::string::npos) << again.err;
    EXPECT_EQ(result_rows(TempWorkDir::read_file("result.csv")).size(), 3u);
    const ChildResult summary = cli({"summary"});
    ASSERT_EQ(summary.code, 0) << summary.err;
    EXPECT_TRUE(std::regex_search(summary.out, std::regex("\n合計 +2\n"))) << summary.out;
}

// Without the speech model an answering machine is still told from a
// person: by the beep after its greeting. A person who says "はい、もしもし"
// and then waits stays a person.
TEST_F(CliTest, CheckTellsAnAnsweringMachineFromAPersonWithoutTheSpeechModel)
{
    SKIP_WITHOUT_SIPP();
    const auto greeting = clips::spoken("ただいま、るすにしております。", 170, "speech");
    const auto hello = clips::spoken("はい、もしもし", 170, "speech");
    if (greeting.empty() || hello.empty())
        GTEST_SKIP() << "espeak-ng and sox are needed (scripts/setup installs them)";
    auto machine = audio::silence(0.3, 8000);
    machine.insert(machine.end(), greeting.begin(), greeting.end());
    const auto pause = audio::silence(0.3, 8000);
    machine.insert(machine.end(), pause.begin(), pause.end());
    const auto beep = audio::tone(1000.0, 0.5, 0.3, 8000);
    machine.insert(machine.end(), beep.begin(), beep.end());
    TempWorkDir::write_file("far_end_1.ul", audio::encode(machine, audio::Law::Ulaw));
    TempWorkDir::write_file("far_end_2.ul", audio::encode(hello, audio::Law::Ulaw));
    // The answered calls are held as long as the announcement plays.
    std::filesystem::create_directories("sounds");
    audio::write_wav("sounds/announce.wav", audio::silence(4.0, 16000));

    SippOptions options;
    options.scenario = "answer_play.xml";
    options.registrar = true;
    options.keys = {{"user", "1001"}, {"pass", "secret"}};
    options.calls = 100;   // two runs of the command, each registering anew
    options.timeout = 60s;
    SippPeer far_end(options);
    ASSERT_TRUE(far_end.start()) << far_end.report();
    write_settings(far_end.address(), 1);

    const ChildResult run = cli({"check", "--without-speech", "0312340001", "0312340002"});
    ASSERT_EQ(run.code, 0) << run.err << far_end.report();
    const auto rows = result_rows(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    EXPECT_EQ(rows[0][3], "留守番電話") << run.err;
    EXPECT_EQ(rows[0][5], "200");
    EXPECT_EQ(rows[0][8], "留守番電話の発信音を検知");
    // No recording was transcribed: every row says so beside what it found.
    EXPECT_EQ(rows[0][9], "発信音 1000 Hz / 音声認識なし");
    EXPECT_EQ(rows[1][3], "応答あり（稼働中）") << run.err;
    EXPECT_EQ(rows[1][9], "音声認識なし");

    // With the detection switched off the machine is a person who answered.
    auto settings = nlohmann::ordered_json::parse(TempWorkDir::read_file("config/settings.json"));
    settings["machine_detection"] = false;
    TempWorkDir::write_file("config/settings.json", settings.dump());
    const ChildResult again = cli({"check", "--without-speech", "0312340001"});
    ASSERT_EQ(again.code, 0) << again.err << far_end.report();
    const auto unheard = result_rows(again.out);
    ASSERT_EQ(unheard.size(), 1u) << again.out;
    EXPECT_EQ(unheard[0][3], "応答あり（稼働中）") << again.err;
    EXPECT_EQ(unheard[0][9], "音声認識なし");
}

// The demo network of scripts/demo (tools/demo/demo_pbx.xml) gives each of
// its far ends its verdict when the headless command runs the demo list
// without the speech model.
TEST_F(CliTest, DemoNetworkGivesEachFarEndItsVerdict)
{
    SKIP_WITHOUT_SIPP();
    // The voicemail greeting as the demo speaks it, a stand-in for its
    // network announcement, and the fax answer tone.
    const auto greeting = clips::spoken("ただいま、でんわにでることができません。はっしんおんのあとに、"
                                        "おなまえとごようけんをおはなしください。", 140, "speech");
    if (greeting.empty())
        GTEST_SKIP() << "espeak-ng and sox are needed (scripts/setup installs them)";
    audio::write_g711_tone("not_in_service.ul", 440.0, 3.0, 0.5, audio::Law::Ulaw);
    TempWorkDir::write_file("voicemail.ul", audio::encode(greeting, audio::Law::Ulaw));
    audio::write_g711_tone("fax.ul", 2100.0, 4.0, 0.5, audio::Law::Ulaw);
    SippOptions options;
    options.scenario = std::string(BRENVIK_TEST_SCENARIOS) + "/../../../tools/demo/demo_pbx.xml";
    options.keys = {{"user", "1001"}, {"pass", "secret"}};
    options.calls = 100;
    options.timeout = 120s;
    SippPeer demo(options);
    ASSERT_TRUE(demo.start()) << demo.report();
    write_settings(demo.address(), 2, 3);   // the demo rings 1.5 s before it answers or refuses

    const std::map<std::string, std::string> expected = {
        {"0300000001", "NO_ANSWER"},        // rings
        {"0300000002", "話し中"},           // 486
        {"0300000003", "無効番号"},         // 404
        {"0300000004", "着信拒否"},         // 603
        {"0300000005", "NO_ANSWER"},        // early media, no speech model
        {"0300000006", "留守番電話"},       // answered greeting, told by its length
        {"0300000007", "FAX接続"},          // fax answer tone
    };
    std::vector<std::string> list;
    for (const auto& [number, status] : expected)
        list.push_back(number);
    write_list(list);

    const ChildResult run = cli({"run", "list.csv", "--without-speech"});
    ASSERT_EQ(run.code, 0) << run.err << demo.report();
    std::map<std::string, std::string> got;
    for (const auto& row : result_rows(TempWorkDir::read_file("result.csv")))
        got[row.at(2)] = row.at(3);
    EXPECT_EQ(got, expected);
}

} // namespace

namespace {

// The test's working directory moves onto a small filesystem of its own,
// and back when the test ends.
struct OnDisk {
    explicit OnDisk(const SmallDisk& disk) : home(std::filesystem::current_path())
    {
        std::filesystem::current_path(disk.path());
    }
    ~OnDisk()
    {
        std::error_code ec;
        std::filesystem::current_path(home, ec);
    }
    std::filesystem::path home;
};

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The disk fills mid-run and is freed a little later: the run waits and
// says why once, goes on by itself, and every number gets exactly one row.
TEST_F(CliTest, FullDiskMidRunPausesAndLosesNoRow)
{
    SKIP_WITHOUT_SIPP();
    SmallDisk disk(4 * 1024 * 1024);
    SKIP_WITHOUT_SMALL_DISK(disk);
    auto far_end = pbx(100);
    OnDisk on_disk(disk);
    write_settings(far_end->address(), 2);
    const auto list = numbers(40, "486");
    write_list(list);

    ChildProcess run(command({"run", "list.csv", "--until", "20:00", "--without-speech"}), {morning_zone()});
    ASSERT_TRUE(run.start()) << run.error();
    ASSERT_TRUE(run.wait_until([] { return finished_rows(TempWorkDir::read_file("result.csv")) >= 6; }, 60s))
        << run.err();
    disk.fill();
    const bool paused =
        run.wait_until([&] { return run.err().find("⚠️ ディスクの空きがありません: ") != std::string::npos; }, 30s);
    const std::size_t rows_while_full = finished_rows(TempWorkDir::read_file("result.csv"));
    disk.free();
    const std::optional<int> code = run.wait(90s);

    EXPECT_TRUE(paused) << run.err();
    EXPECT_LT(rows_while_full, list.size());
    EXPECT_EQ(code, std::optional<int>(0)) << run.err();
    EXPECT_EQ(count_of(run.err(), "⚠️ ディスクの空きがありません: "), 1u) << run.err();
    EXPECT_NE(run.err().find("✅ 書き込めるようになりました。架電を再開します。"), std::string::npos) << run.err();
    std::map<std::string, int> once;
    for (const auto& number : list)
        once[number] = 1;
    EXPECT_EQ(rows_per_number(result_rows(TempWorkDir::read_file("result.csv"))), once);
    EXPECT_EQ(TempWorkDir::read_file("resume.txt"), "resume_backup.csv,40");
}

// A disk that is full before Start: one refusal that names the folder, and
// nothing written.
TEST_F(CliTest, FullDiskBeforeStartIsRefusedOnceAndWritesNothing)
{
    SmallDisk disk(1024 * 1024);
    SKIP_WITHOUT_SMALL_DISK(disk);
    OnDisk on_disk(disk);
    write_settings("127.0.0.1:9", 1);
    write_list(numbers(3, "486"));
    const std::string settings = TempWorkDir::read_file("config/settings.json");
    disk.fill();

    const ChildResult run = cli({"run", "list.csv", "--until", "20:00", "--without-speech"});
    EXPECT_EQ(run.code, 1);
    // Besides the note on --without-speech, the refusal alone.
    std::vector<std::string> said;
    for (const std::string& line : lines_of(run.err))
        if (!line.empty() && !line.starts_with("ℹ️ 音声認識モデルなしで実行します"))
            said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << run.err;
    EXPECT_TRUE(said[0].starts_with("ディスク容量エラー: ❌ ディスクの空きがありません: " + disk.path().string() + "（"))
        << said[0];
    EXPECT_FALSE(std::filesystem::exists("result.csv"));
    EXPECT_FALSE(std::filesystem::exists("resume.txt"));
    EXPECT_FALSE(std::filesystem::exists("resume_backup.csv"));
    EXPECT_EQ(TempWorkDir::read_file("config/settings.json"), settings);
}

} // namespace
