#include "engine/check/check_conditions.h"

#include "engine/check/default_keywords.h"
#include "speech/keyword_match.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

using AC = speech::AnnouncementClass;

using Json = nlohmann::ordered_json;

// What the run hands a check for what the shared store holds. A store the
// window never saved gives the window's keyword lists.
TEST(CheckConditions, StoreGivesTheRingTimeoutFlagsAndListsWithTheirDefaults)
{
    const Json not_service = default_keywords::not_service;
    const Json number_error = default_keywords::number_error;
    const Json voicemail = default_keywords::voicemail;
    const struct {
        const char* name;
        std::map<std::string, Json> stored;   // over the defaults of a store with no file
        int ring_timeout;
        speech::KeywordLists keywords;
        bool fax_tone_detection;
        bool machine_detection;
    } cases[] = {
        {"a directory the window never saved", {}, 15, {not_service, number_error, voicemail, Json()}, true, true},
        {"lists as stored, an emptied one too",
         {{"not_service", "未使用"}, {"number_error", ""}, {"voicemail", "留守, 発信音"}, {"fax", "ファックス"}},
         15, {"未使用", "", "留守, 発信音", "ファックス"}, true, true},
        {"one list stored, the others defaulted", {{"number_error", "確認"}}, 15,
         {not_service, "確認", voicemail, Json()}, true, true},
        {"a list that is no text stays, for the match to refuse", {{"voicemail", 5}}, 15,
         {not_service, number_error, 5, Json()}, true, true},
        {"the ring timeout as a number", {{"timeout", 30}}, 30, {not_service, number_error, voicemail, Json()}, true,
         true},
        {"the ring timeout as text", {{"timeout", " 45 "}}, 45, {not_service, number_error, voicemail, Json()}, true,
         true},
        {"detections turned off", {{"fax_tone_detection", false}, {"machine_detection", false}}, 15,
         {not_service, number_error, voicemail, Json()}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        SettingsManager settings;
        for (const auto& [key, value] : c.stored)
            settings.set(key, value);
        const CheckConditions conditions = CheckConditions::from_settings(&settings);
        EXPECT_EQ(conditions.ring_timeout, c.ring_timeout);
        ASSERT_TRUE(conditions.keywords);
        EXPECT_EQ(conditions.keywords->of(AC::not_in_service), c.keywords.of(AC::not_in_service));
        EXPECT_EQ(conditions.keywords->of(AC::number_error), c.keywords.of(AC::number_error));
        EXPECT_EQ(conditions.keywords->of(AC::voicemail), c.keywords.of(AC::voicemail));
        EXPECT_EQ(conditions.keywords->of(AC::fax), c.keywords.of(AC::fax));
        EXPECT_EQ(conditions.fax_tone_detection, c.fax_tone_detection);
        EXPECT_EQ(conditions.machine_detection, c.machine_detection);
    }
}

// A settings file of an older version holds none of the newer classes'
// lists: each gets its default; one the operator emptied stays off.
TEST(CheckConditions, EveryClassGetsItsDefaultUnlessStored)
{
    TempWorkDir dir;
    TempWorkDir::write_file(SettingsManager::file_path(),
                            R"({"timeout": 20, "not_service": "未使用", "refused": "", "congestion": "混雑", "early_decision": false})");
    SettingsManager settings;
    const CheckConditions conditions = CheckConditions::from_settings(&settings);
    ASSERT_TRUE(conditions.keywords);
    EXPECT_FALSE(conditions.early_decision);
    for (const speech::AnnouncementClassInfo& info : speech::announcement_classes()) {
        SCOPED_TRACE(info.settings_key);
        const Json& list = conditions.keywords->of(info.id);
        if (info.settings_key == "not_service")
            EXPECT_EQ(list, "未使用");
        else if (info.settings_key == "refused")
            EXPECT_EQ(list, "");
        else if (info.settings_key == "congestion")
            EXPECT_EQ(list, "混雑");
        else if (info.defaults.empty())
            EXPECT_TRUE(list.is_null());
        else
            EXPECT_EQ(list, std::string(info.defaults));
    }
    EXPECT_EQ(speech::match_keyword_lists(*conditions.keywords, std::string("お客様のご希望によりおつなぎできません")),
              speech::AnnouncementClass::none);
    EXPECT_EQ(speech::match_keyword_lists(*conditions.keywords, "電源が入っていないため"),
              speech::AnnouncementClass::out_of_reach);
}

// Without a store nothing is listened for; the rest as a fresh store has it.
TEST(CheckConditions, NoStoreGivesNoKeywordLists)
{
    const CheckConditions conditions = CheckConditions::from_settings(nullptr);
    EXPECT_EQ(conditions.ring_timeout, SettingsManager::kDefaultRingTimeout);
    EXPECT_FALSE(conditions.keywords);
    EXPECT_TRUE(conditions.fax_tone_detection);
    EXPECT_TRUE(conditions.machine_detection);
    EXPECT_TRUE(conditions.early_decision);
}

// Start refuses such a timeout before any run; a check never rings for it.
TEST(CheckConditions, RingTimeoutNoCallCanUseIsRefused)
{
    TempWorkDir dir;
    SettingsManager settings;
    // 0 and 301 lie just outside the usable range of 1 to 300. The null value is refused as well:
    // the default of 15 applies to a key that was never set, not to one set to null.
    for (const Json& timeout : {Json("abc"), Json(0), Json(301), Json()}) {
        SCOPED_TRACE(timeout.dump());
        settings.set("timeout", timeout);
        EXPECT_THROW(CheckConditions::from_settings(&settings), std::invalid_argument);
    }
}

} // namespace
