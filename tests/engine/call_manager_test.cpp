#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"
#include "support/test_speech_model.h"

#include "data/logger.h"
#include "data/resume_store.h"
#include "data/settings.h"
#include "engine/call_manager.h"
#include "engine/campaign_host.h"
#include "engine/sip_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct LogLines : LogSink {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::vector<std::string> lines;   // without the time prefix
    std::vector<Clock::time_point> times;

    void append_line(const std::string& line) override
    {
        std::lock_guard lock(mutex);
        lines.push_back(line.substr(std::string("[00:00:00] ").size()));
        times.push_back(Clock::now());
    }
    // When the last line starting with `prefix` came.
    std::optional<Clock::time_point> last(const std::string& prefix)
    {
        std::lock_guard lock(mutex);
        for (size_t i = lines.size(); i-- > 0;)
            if (lines[i].starts_with(prefix))
                return times[i];
        return std::nullopt;
    }
    long count(const std::string& message)
    {
        std::lock_guard lock(mutex);
        return std::count(lines.begin(), lines.end(), message);
    }
};

// The front end's thread is the test's: posted tasks wait until it runs them.
struct QueueHost : CampaignHost {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    std::vector<std::pair<int, int>> shown;
    SettingsManager* settings = nullptr;

    void post(std::function<void()> task) override
    {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    void show_progress(int value, int total) override { shown.emplace_back(value, total); }
    const SettingsManager* shared_settings() const override { return settings; }
    void run_posted()
    {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard lock(mutex);
            now.swap(tasks);
        }
        for (auto& task : now)
            task();
    }
};

AccountRecord account(const std::string& server)
{
    AccountRecord r;
    r.server = server;
    r.extension = "201";
    r.user = "1001";
    r.password = "secret";
    return r;
}

size_t result_rows()
{
    const std::string text = TempWorkDir::read_file("result.csv");
    size_t rows = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++rows;
    return rows == 0 ? 0 : rows - 1;   // the title row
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
        runner = std::make_unique<CallManager>(&logger, [model](const fs::path&) { return model; });
        runner->app = &host;
    }

    // A PBX on one port: the accounts register, then every call is refused.
    std::unique_ptr<SippPeer> pbx(int accounts, int calls, int ring_ms)
    {
        SippOptions options;
        options.scenario = "final_code.xml";
        options.registrar = true;
        options.keys = {{"user", "1001"}, {"pass", "secret"}};
        options.substitutions = {{"code", "486"}, {"reason", "Busy Here"}};
        options.globals = {{"ring_ms", std::to_string(ring_ms)}};
        options.calls = accounts + calls;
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
};

// Two lines share three numbers: each line takes the next as soon as it is
// free, every number gets its row and its verdict line, the list ends done.
TEST_F(CallManagerTest, LinesShareTheListAndTheEndOfTheListClosesThem)
{
    auto far_end = pbx(2, 3, 600);
    runner->accounts = {account(far_end->address()), account(far_end->address())};
    runner->load_numbers({"0311110001", "0311110002", "0311110003"});
    host.run_posted();
    ASSERT_EQ(host.shown.back(), (std::pair{0, 3}));

    EXPECT_TRUE(runner->start());
    host.run_posted();
    EXPECT_EQ(runner->position(), (std::pair{3, 3}));
    EXPECT_FALSE(runner->running);
    EXPECT_FALSE(runner->sip->registered) << "a finished list ends the lines";
    EXPECT_EQ(result_rows(), 3u);
    EXPECT_EQ(log_lines.count("SIP登録完了: 2 アカウント"), 1);
    EXPECT_EQ(log_lines.count("判定: 話し中 ()"), 3);
    EXPECT_EQ(log_lines.count("全件終了"), 1);
    ASSERT_EQ(host.shown.size(), 4u);
    EXPECT_EQ(host.shown.back(), (std::pair{3, 3}));
    // Progress counts numbers handed out: the first update after one check
    // may already count the number the other line took meanwhile.
    EXPECT_GE(host.shown[1].first, 1);
}

// The call rate is capped over all lines: 30 numbers refused at once by
// the PBX on 8 lines at 10 calls a second start over at least 2.9 s.
TEST_F(CallManagerTest, CallRateCapSpacesTheStartsOfAllLines)
{
    settings.set("max_calls_per_second", 10);
    auto far_end = pbx(8, 30, 0);
    runner->accounts = AccountList(8, account(far_end->address()));
    std::vector<std::string> list;
    for (int i = 0; i < 30; ++i)
        list.push_back("03" + std::to_string(11110000 + i));
    runner->load_numbers(list);

    ASSERT_TRUE(runner->start());
    EXPECT_EQ(result_rows(), 30u);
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
    runner->accounts = {account(far_end->address())};
    runner->load_numbers({"0311110001"});
    runner->stop();
    EXPECT_TRUE(runner->start());
    EXPECT_EQ(runner->position(), (std::pair{0, 1}));
    EXPECT_EQ(log_lines.count("🏁 【回線】架電スレッドが安全に終了しました。"), 1);
    EXPECT_TRUE(runner->sip->registered);

    EXPECT_TRUE(runner->start()) << "the stop counted for that run only";
    EXPECT_EQ(runner->position(), (std::pair{1, 1}));
    EXPECT_EQ(result_rows(), 1u);
    EXPECT_EQ(log_lines.count("判定: 話し中 ()"), 1);
}

TEST_F(CallManagerTest, RefusedRegistrationStartsNoWorker)
{
    SippOptions options;
    options.scenario = "registrar.xml";
    options.keys = {{"user", "1001"}, {"pass", "other"}};
    SippPeer registrar(options);
    ASSERT_TRUE(registrar.start()) << registrar.report();
    runner->accounts = {account(registrar.address())};
    runner->load_numbers({"0311110001"});
    EXPECT_FALSE(runner->start());
    EXPECT_EQ(log_lines.count("SIP登録失敗"), 1);
    EXPECT_EQ(runner->position(), (std::pair{0, 1}));
    EXPECT_FALSE(fs::exists("result.csv"));
}

// A check without a verdict (here: a line without an account behind it)
// still counts as handed out, and the operator reads why in the log.
TEST_F(CallManagerTest, CheckWithoutVerdictIsLoggedAndWritesNoRow)
{
    runner->load_numbers({"0311110001"});
    runner->worker(5);
    EXPECT_EQ(runner->position(), (std::pair{0, 1})) << "the worker ends at once: not running";
    runner->running = true;
    runner->worker(5);
    EXPECT_EQ(runner->position(), (std::pair{1, 1}));
    EXPECT_EQ(log_lines.count("⚠️ 判定できませんでした [0311110001]: SIP未登録"), 1);
    EXPECT_FALSE(fs::exists("result.csv"));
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
