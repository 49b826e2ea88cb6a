#include "data/settings.h"
#include "platform/password_protector.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using Json = SettingsManager::Json;

namespace {

// Lists the keys in the order the object holds them. The Json type keeps insertion order, so
// comparing this list checks the layout of the file as well as its content.
std::vector<std::string> keys_of(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

Json file_json()
{
    return Json::parse(TempWorkDir::read_file(SettingsManager::file_path()));
}

} // namespace

TEST(SettingsManager, FreshStartHoldsTheDefaultsAndSaveCreatesTheFile)
{
    TempWorkDir dir;
    SettingsManager settings;
    EXPECT_TRUE(settings.get("fax").is_null());
    EXPECT_TRUE(settings.get("not_service").is_null());
    EXPECT_TRUE(settings.get("retention_days").is_null());
    EXPECT_FALSE(fs::exists("config"));

    settings.save();
    Json saved = file_json();
    EXPECT_EQ(keys_of(saved), (std::vector<std::string>{"accounts", "timeout", "record_seconds", "end_time", "judge_mode",
                                                         "fax_tone_detection", "max_calls_per_second",
                                                         "machine_detection", "ask_speech_model",
                                                         "model_source"}));
    EXPECT_EQ(saved["timeout"], 15);
    EXPECT_EQ(saved["record_seconds"], 7);
    EXPECT_EQ(saved["end_time"], "");
    EXPECT_EQ(saved["judge_mode"], 1);
    EXPECT_EQ(saved["fax_tone_detection"], true);
    EXPECT_EQ(saved["max_calls_per_second"], 10);
    EXPECT_EQ(saved["machine_detection"], true);
    EXPECT_EQ(saved["ask_speech_model"], true);
    EXPECT_EQ(saved["model_source"], "https://huggingface.co");
}

TEST(SettingsManager, PartialFileKeepsItsKeysFirstAndUnknownKeysInPlace)
{
    TempWorkDir dir;
    TempWorkDir::write_file(SettingsManager::file_path(),
                            R"({"custom": {"b": 1, "a": [true, null]}, "timeout": "30s", "fax": "ファクス"})");
    SettingsManager settings;
    EXPECT_EQ(settings.get("timeout"), "30s"); // a present key keeps whatever it holds
    settings.set("retention_days", 3);
    settings.save();
    Json saved = file_json();
    EXPECT_EQ(keys_of(saved), (std::vector<std::string>{"custom", "timeout", "fax", "accounts", "record_seconds",
                                                         "end_time", "judge_mode", "fax_tone_detection",
                                                         "max_calls_per_second", "machine_detection", "ask_speech_model",
                                                         "model_source", "retention_days"}));
    EXPECT_EQ(saved["custom"].dump(), R"({"b":1,"a":[true,null]})");
}

TEST(SettingsManager, SavedFileHasTheExactLayout)
{
    TempWorkDir dir;
    SettingsManager settings;
    settings.set("not_service", "現在使われておりません,\"引用\"\\");
    settings.set("empty_object", Json::object());
    settings.save();
    const std::string expected =
        "{\n"
        "    \"accounts\": [],\n"
        "    \"timeout\": 15,\n"
        "    \"record_seconds\": 7,\n"
        "    \"end_time\": \"\",\n"
        "    \"judge_mode\": 1,\n"
        "    \"fax_tone_detection\": true,\n"
        "    \"max_calls_per_second\": 10,\n"
        "    \"machine_detection\": true,\n"
        "    \"ask_speech_model\": true,\n"
        "    \"model_source\": \"https://huggingface.co\",\n"
        "    \"not_service\": \"現在使われておりません,\\\"引用\\\"\\\\\",\n"
        "    \"empty_object\": {}\n"
        "}";
    EXPECT_EQ(TempWorkDir::read_file(SettingsManager::file_path()), TempWorkDir::native_lines(expected));
    // Nothing but the settings and the key is left behind in config/.
    for (const auto& entry : fs::directory_iterator("config"))
        EXPECT_TRUE(entry.path().filename() == "settings.json") << entry.path();
}

TEST(SettingsManager, PasswordsAreProtectedInTheFileAndPlainOnesMigrate)
{
    TempWorkDir dir;
    // The password is plain text here, as in a file edited by hand, and the account carries an
    // unknown member and its own member order.
    TempWorkDir::write_file(SettingsManager::file_path(), R"({"accounts": [
        {"user": "201", "password": "s3cret", "server": "pbx:5060", "extension": "201", "status": "x", "note": 1}]})");
    {
        SettingsManager settings;
        AccountList accounts = settings.get_accounts();
        ASSERT_EQ(accounts.size(), 1u);
        EXPECT_EQ(accounts[0].password, "s3cret");
        accounts.push_back({"10.0.0.1:5070", "300", "300", "pässwörd", "未登録"});
        // The list holds plain passwords; they are protected on the way to the file, the one that
        // was loaded unprotected included.
        settings.set_accounts(accounts);
        settings.save();
    }
    std::string text = TempWorkDir::read_file(SettingsManager::file_path());
    // The raw text is searched, so a plain copy under any key would be found. The layout writes
    // non-ASCII text unescaped, so the search for the second password is a real check too.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("pässwörd"), std::string::npos);
    Json saved = Json::parse(text);
    EXPECT_TRUE(PasswordProtector::is_protected(saved["accounts"][0]["password"]));
    // The file's member order and unknown members survive.
    EXPECT_EQ(keys_of(saved["accounts"][0]), (std::vector<std::string>{"user", "password", "server", "extension", "status", "note"}));
    // An account added by the program has no order from the file, so it gets the fixed one.
    EXPECT_EQ(keys_of(saved["accounts"][1]), (std::vector<std::string>{"server", "extension", "user", "password", "status"}));

#ifndef _WIN32
    // Exactly read and write for the owner: a bit for the group or others, or an execute bit,
    // fails the comparison.
    EXPECT_EQ(fs::status(SettingsManager::key_path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif

    // A second manager has only the files to go by, so this shows that the stored passwords can be
    // turned back with the stored key.
    SettingsManager reloaded;
    AccountList accounts = reloaded.get_accounts();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].password, "s3cret");
    EXPECT_EQ(accounts[1].password, "pässwörd");
}

TEST(SettingsManager, PasswordWithoutItsKeyLoadsEmpty)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows protects passwords with DPAPI under the user's own key; there is no key file to lose";
#endif
    TempWorkDir dir;
    {
        SettingsManager settings;
        settings.set_accounts({{"pbx:5060", "1", "1", "pw", "未登録"}});
        settings.save();
    }
    // Without the key file the stored password cannot be turned back. The account itself still
    // loads, with an empty password, and the constructor does not throw.
    fs::remove(SettingsManager::key_path());
    SettingsManager settings;
    ASSERT_EQ(settings.get_accounts().size(), 1u);
    EXPECT_EQ(settings.get_accounts()[0].password, "");
}

TEST(SettingsManager, UnusableFileFailsAndIsLeftUntouched)
{
    // An empty file is refused, although a missing one gives the defaults.
    const std::string cases[] = {
        "{\"timeout\": ",            // cut short
        "\xEF\xBB\xBF{}",            // byte-order mark
        "[1, 2]",                    // not an object
        "",                          // empty
        "{\"end_time\": 44444E001722586675415205659}",   // a number beyond any type (found by fuzzing)
    };
    for (const std::string& content : cases) {
        TempWorkDir dir;
        TempWorkDir::write_file(SettingsManager::file_path(), content);
        EXPECT_THROW(SettingsManager(), SettingsManager::LoadError) << content;
        // The failed load must not replace the file with defaults, or the user's settings would be
        // lost over a small mistake in the text.
        EXPECT_EQ(TempWorkDir::read_file(SettingsManager::file_path()), content);
    }
}

TEST(SettingsManager, FailedSaveReachesTheCallerAndKeepsMemory)
{
    TempWorkDir dir;
    // A plain file named config makes the save fail, but not the constructor, which finds no
    // settings file below it and starts from the defaults.
    TempWorkDir::write_file("config", "a file where the directory should be");
    SettingsManager settings;
    settings.set("timeout", 40);
    EXPECT_ANY_THROW(settings.save());
    EXPECT_EQ(settings.get("timeout"), 40);
}

TEST(SettingsManager, ConcurrentSetsAndSavesKeepTheFileWhole)
{
    TempWorkDir dir;
    SettingsManager settings;
    std::vector<std::thread> threads;
    // Each thread sets its own key and saves the shared manager. The index is captured by value
    // because the loop goes on changing it. If a reader met a half-written file, the LoadError
    // would leave the thread function and end the whole test program.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&settings, t] {
            for (int i = 0; i < 50; ++i) {
                settings.set("k" + std::to_string(t), i);
                settings.save();
                SettingsManager fresh; // a reader never sees half a file
                EXPECT_TRUE(fresh.get("timeout").is_number());
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Every save writes the whole memory state, so one that comes after k3 was set to 49 carries
    // it, whichever thread saves last. An older state written over a newer one would show here.
    EXPECT_EQ(file_json()["k3"], 49);
}
