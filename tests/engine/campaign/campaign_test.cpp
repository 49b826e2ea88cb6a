#include "support/sipp_peer.h"
#include "support/test_campaign_host.h"
#include "support/temp_work_dir.h"
#include "support/test_speech_model.h"

#include "data/logger.h"
#include "data/resume_store.h"
#include "data/settings.h"
#include "engine/campaign/calling_hours.h"
#include "engine/campaign/campaign.h"
#include "engine/campaign/campaign_host.h"
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Noon today, local time: inside the calling window whatever the hour.
struct NoonClock : LocalClock {
    std::chrono::system_clock::time_point now() const override
    {
        std::tm tm = local_tm(std::chrono::system_clock::now());
        tm.tm_hour = 12;
        tm.tm_min = tm.tm_sec = 0;
        // Only the date is today's, so mktime must decide afresh whether daylight saving applies
        // at noon.
        tm.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&tm));
    }
};

// A front end of its own, whose log the test reads.
struct TestHost : TestCampaignHost, LogLines {
    bool logged(const std::string& prefix) { return last(prefix).has_value(); }
};

class CampaignTest : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_SIPP();
        settings.set("timeout", 2);
        settings.save();
        host.settings = &settings;
        auto model = std::make_shared<TestSpeechModel>("");
        Campaign::Options options;
        // Ignores the path and hands out the one shared model, so no model file is needed.
        options.model_loader = [model](const fs::path&) { return model; };
        options.clock = std::make_shared<NoonClock>();
        campaign = std::make_unique<Campaign>(host, &logger, std::move(options));
    }

    // Registrations, then every call rings `ring_ms` and is refused busy.
    std::unique_ptr<SippPeer> pbx(int ring_ms)
    {
        SippOptions options = busy_pbx_options(ring_ms);
        // Registrations use up this number as well as calls, so it is set far above what a test
        // places.
        options.calls = 100;
        options.timeout = 60s;
        auto peer = std::make_unique<SippPeer>(options);
        EXPECT_TRUE(peer->start()) << peer->report();
        return peer;
    }

    AccountList line(const std::string& server)
    {
        // One account means one line, so the numbers are called one after another.
        AccountRecord r;
        r.server = server;
        r.extension = "201";
        r.user = "1001";
        r.password = "secret";
        return {r};
    }

    void import(const std::string& csv)
    {
        TempWorkDir::write_file("numbers.csv", csv);
        // A failed assertion here leaves only this helper; the test body carries on.
        ASSERT_FALSE(campaign->import_list("numbers.csv", "numbers.csv"));
    }

    TempWorkDir dir;
    SettingsManager settings;
    TestHost host;
    Logger logger{&host};
    // Declared last and so destroyed first, while the host, logger and settings it was set up with
    // still exist.
    std::unique_ptr<Campaign> campaign;
};

// Import, Start's checks, a run to the list's end, the end step: the list
// is done, Start now refuses it, and nothing is left to resume.
TEST_F(CampaignTest, RunToTheEndOfTheList)
{
    // The checks return a refusal, so an empty result means the run may start.
    EXPECT_TRUE(campaign->check_list()) << "no list yet";
    import("電話番号\n0311110001\n0311110002\n");
    EXPECT_FALSE(campaign->check_list());
    EXPECT_FALSE(campaign->check_time("21:00"));
    EXPECT_FALSE(campaign->check_speech_model());
    auto far_end = pbx(0);

    campaign->start(line(far_end->address()), "21:00");
    EXPECT_TRUE(campaign->active());
    ASSERT_TRUE(host.run_until([&] { return host.ended.has_value(); })) << far_end->report();
    EXPECT_TRUE(*host.ended);
    EXPECT_FALSE(campaign->active());
    EXPECT_TRUE(campaign->all_done());
    EXPECT_EQ(campaign->position(), (std::pair{2, 2}));
    EXPECT_TRUE(host.logged("全件終了"));
    EXPECT_TRUE(campaign->check_list()) << "a finished list is not run again";
    // Stands in for a new program run: the total drops from 2 to 0, and Start is then refused for
    // want of a list.
    campaign->resume_at_start_up();
    EXPECT_EQ(campaign->total(), 0) << "nothing left to resume";
    EXPECT_TRUE(campaign->check_list());
}

// Stop during a run: the checks in progress end, the run ends unfinished
// and the next program run resumes where it stopped.
TEST_F(CampaignTest, StopLeavesTheRestForTheNextStart)
{
    import("電話番号\n0311110001\n0311110002\n0311110003\n0311110004\n");
    auto far_end = pbx(1500);
    campaign->start(line(far_end->address()), "21:00");
    ASSERT_TRUE(host.run_until([&] { return host.logged("チェック開始: "); })) << far_end->report();
    campaign->stop();
    EXPECT_TRUE(campaign->stop_requested());
    ASSERT_TRUE(host.run_until([&] { return host.ended.has_value(); }));
    EXPECT_FALSE(*host.ended);
    EXPECT_FALSE(campaign->all_done());
    const auto [handed_out, count] = campaign->position();
    EXPECT_LT(handed_out, count);
    EXPECT_TRUE(host.logged("ℹ️ 途中停止を検出 False"));
    campaign->keep_checkpoint();
    campaign->stop_lines();

    // The next program run, in the same directory.
    campaign.reset();
    Campaign::Options options;
    auto model = std::make_shared<TestSpeechModel>("");
    options.model_loader = [model](const fs::path&) { return model; };
    options.clock = std::make_shared<NoonClock>();
    Campaign next(host, &logger, std::move(options));
    EXPECT_TRUE(next.resume_at_start_up());
    EXPECT_EQ(next.total(), count - handed_out);
}

} // namespace
