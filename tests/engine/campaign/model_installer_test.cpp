#include "support/child_process.h"
#include "support/model_hub.h"
#include "support/small_disk.h"
#include "support/temp_work_dir.h"

#include "engine/campaign/model_installer.h"
#include "platform/file_sha256.h"
#include "speech/model_folder_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string random_bytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Builds a zip with Python's zipfile: name -> content, stored or deflated.
void make_zip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& files, bool deflate = true)
{
    const fs::path list = zip.string() + ".list";
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', " +
                         std::string(deflate ? "zipfile.ZIP_DEFLATED" : "zipfile.ZIP_STORED") + ")\n";
    int i = 0;
    for (const auto& [name, content] : files) {
        const fs::path part = zip.string() + ".part" + std::to_string(i++);
        TempWorkDir::write_file(part, content);
        script += "z.writestr(zipfile.ZipInfo(" + std::string("'") + name + "'), open('" + part.string() +
                  "', 'rb').read(), " + (deflate ? "zipfile.ZIP_DEFLATED" : "zipfile.ZIP_STORED") + ")\n";
    }
    script += "z.close()\n";
    const auto result = run_child({program_on_path("python3"), "-c", script, zip.string()}, {}, 30s);
    ASSERT_EQ(result.code, 0) << result.err;
    for (int j = 0; j < i; ++j)
        fs::remove(zip.string() + ".part" + std::to_string(j));
}

std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& child : fs::directory_iterator(folder))
        names.insert(child.path().filename().string());
    return names;
}

// A catalog entry of the test's own, over files it serves.
struct FakeModel {
    std::vector<std::string> paths;
    std::vector<std::string> sums;
    std::vector<speech::ModelFile> files;
    speech::ModelEntry entry{};

    // Each file as served from `hub` at `paths[i]`; `size_delta` and
    // `wrong_sum` spoil the first.
    FakeModel(const fs::path& hub, std::vector<std::string> names, bool zipped, long size_delta = 0,
              bool wrong_sum = false)
        : paths(std::move(names))
    {
        for (const std::string& path : paths) {
            const fs::path file = hub / path;
            sums.push_back(file_sha256(file));
            files.push_back({"", fs::file_size(file), ""});
        }
        for (std::size_t i = 0; i < paths.size(); ++i) {
            files[i].path = paths[i];
            files[i].sha256 = sums[i];
        }
        files[0].size = static_cast<std::uint64_t>(static_cast<long>(files[0].size) + size_delta);
        if (wrong_sum)
            sums[0][0] = sums[0][0] == '0' ? '1' : '0';
        files[0].sha256 = sums[0];
        entry = {"fake", "fake-model", "テスト用モデル",
                 zipped ? speech::ModelEngine::vosk : speech::ModelEngine::whisper,
                 "test/fake", zipped, zipped ? "fake-vosk" : "", files};
    }
};

class ModelInstallerTest : public ::testing::Test {
protected:
    TempWorkDir dir;
    fs::path hub_root = dir.path() / "hub";
    fs::path working = dir.path() / "work";

    void SetUp() override
    {
        // The hub and the zips are made with Python (absent under Wine).
        if (program_on_path("python3").empty())
            GTEST_SKIP() << "python3 is not on PATH";
        fs::create_directories(hub_root / "onnx");
        fs::create_directories(working);
        TempWorkDir::write_file(hub_root / "onnx" / "model.onnx", random_bytes(300000, 1));
        TempWorkDir::write_file(hub_root / "vocab.json", R"({"a": 1})");
        make_zip(hub_root / "model.zip",
                 {{"fake-vosk/am/final.mdl", random_bytes(200000, 2)}, {"fake-vosk/conf/mfcc.conf", "--x=1\n"},
                  {"other/readme.txt", "not the model"}});
        make_zip(hub_root / "slip.zip", {{"fake-vosk/am/final.mdl", "m"}, {"fake-vosk/../../evil.txt", "x"}});
        TempWorkDir::write_file(hub_root / "broken.zip", "PK\x03\x04 this is no zip at all");
    }

    ModelInstallResult fetch(const FakeModel& model, const std::string& source, std::atomic<bool>& cancel,
                             std::function<void(const ModelInstallProgress&)> progress = {})
    {
        ModelInstaller installer(platform::make_http_client(), working);
        return installer.fetch(model.entry, source, progress, cancel);
    }
};

const std::vector<std::string> kPlain = {"onnx/model.onnx", "vocab.json"};

TEST_F(ModelInstallerTest, FetchInstallsOrFailsLeavingNothingBehind)
{
    ModelHub hub(hub_root);
    ModelHub refusing(hub_root, {"--status", "403"});
    ModelHub slow(hub_root, {"--rate", "200000"});
    if (!hub.running() || !refusing.running() || !slow.running())
        GTEST_SKIP() << hub.why_not();
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool zipped;
        long size_delta;
        bool wrong_sum;
        std::string source;
        bool cancel_midway;
        const char* expect;   // "" for success
    };
    const std::vector<Case> cases = {
        {"plain files", kPlain, false, 0, false, hub.address(), false, ""},
        {"a zip", {"model.zip"}, true, 0, false, hub.address(), false, ""},
        {"shorter than listed", kPlain, false, 1, false, hub.address(), false, "大きさが違います"},
        {"longer than listed", kPlain, false, -1, false, hub.address(), false, "長くなりました"},
        {"wrong checksum", kPlain, false, 0, true, hub.address(), false, "チェックサム（SHA-256）が一致しません"},
        {"403 from the hub", kPlain, false, 0, false, refusing.address(), false, "HTTP 403"},
        {"404", {"missing.bin"}, false, 0, false, hub.address(), false, "HTTP 404"},
        {"connection refused", kPlain, false, 0, false, "http://127.0.0.1:1", false, "接続できません"},
        {"cancelled", kPlain, false, 0, false, slow.address(), true, "中止しました"},
        {"zip slip", {"slip.zip"}, true, 0, false, hub.address(), false, "展開できません"},
        {"broken zip", {"broken.zip"}, true, 0, false, hub.address(), false, "展開できません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.files == std::vector<std::string>{"missing.bin"})
            TempWorkDir::write_file(hub_root / "missing.bin", "x");
        FakeModel model(hub_root, c.files, c.zipped, c.size_delta, c.wrong_sum);
        if (c.files == std::vector<std::string>{"missing.bin"})
            fs::remove(hub_root / "missing.bin");
        std::atomic<bool> cancel{false};
        std::uint64_t last_done = 0;
        std::uint64_t last_total = 0;
        const auto result = fetch(model, c.source, cancel, [&](const ModelInstallProgress& p) {
            if (p.stage == ModelInstallProgress::Stage::downloading) {
                EXPECT_GE(p.done, last_done);
                last_done = p.done;
                last_total = p.total;
            }
            if (c.cancel_midway && p.done > 50000)
                cancel = true;
        });
        const fs::path target = working / "fake-model";
        if (*c.expect == '\0') {
            EXPECT_TRUE(result.ok) << result.message;
            EXPECT_TRUE(speech::check_model_folder(model.entry, target).usable());
            EXPECT_EQ(last_total, model.files[0].size + (c.zipped ? 0 : model.files[1].size));
            EXPECT_EQ(last_done, last_total);
            EXPECT_EQ(names_in(working), std::set<std::string>{"fake-model"});
            if (c.zipped) {   // only the model's folder of the zip
                EXPECT_EQ(names_in(target), (std::set<std::string>{"am", "conf"}));
            }
            fs::remove_all(target);
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.message.find(c.expect), std::string::npos) << result.message;
            EXPECT_TRUE(names_in(working).empty()) << *names_in(working).begin();
        }
    }
}

TEST_F(ModelInstallerTest, AFailedFetchKeepsTheModelInPlaceAndASuccessReplacesAnUnusableFolder)
{
    ModelHub hub(hub_root);
    if (!hub.running())
        GTEST_SKIP() << hub.why_not();
    const fs::path target = working / "fake-model";
    // An empty folder of the model's name is replaced.
    fs::create_directories(target);
    FakeModel good(hub_root, kPlain, false);
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(fetch(good, hub.address(), cancel).ok);
    EXPECT_TRUE(speech::check_model_folder(good.entry, target).usable());
    // A failure afterwards leaves the installed model as it was.
    FakeModel bad(hub_root, kPlain, false, 0, true);
    EXPECT_FALSE(fetch(bad, hub.address(), cancel).ok);
    EXPECT_TRUE(speech::check_model_folder(good.entry, target).usable());
    EXPECT_EQ(names_in(working), std::set<std::string>{"fake-model"});
    // Leftovers of a killed install go at the next one.
    fs::create_directories(working / ".model-install-deadbeef" / "model");
    ASSERT_TRUE(fetch(good, hub.address(), cancel).ok);
    EXPECT_EQ(names_in(working), std::set<std::string>{"fake-model"});
}

TEST_F(ModelInstallerTest, ASelfSignedHubIsRefused)
{
    const fs::path cert = dir.path() / "cert.pem";
    const fs::path key = dir.path() / "key.pem";
    const auto made = run_child({program_on_path("openssl"), "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.string(),
                                 "-out", cert.string()},
                                {}, 60s);
    if (made.code != 0)
        GTEST_SKIP() << "no openssl: " << made.err;
    ModelHub hub(hub_root, {"--cert", cert.string(), "--key", key.string()});
    if (!hub.running())
        GTEST_SKIP() << hub.why_not();
    FakeModel model(hub_root, kPlain, false);
    std::atomic<bool> cancel{false};
    const auto result = fetch(model, hub.address(), cancel);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("証明書を確認できない"), std::string::npos) << result.message;
    EXPECT_TRUE(names_in(working).empty());
}

TEST_F(ModelInstallerTest, AFullDiskLeavesNothingBehind)
{
    SmallDisk disk(512 * 1024);
    SKIP_WITHOUT_SMALL_DISK(disk);
    ModelHub hub(hub_root);
    if (!hub.running())
        GTEST_SKIP() << hub.why_not();
    // The zip fits; unpacking it beside the zip does not.
    make_zip(hub_root / "big.zip", {{"fake-vosk/am/final.mdl", random_bytes(300000, 3)}, {"fake-vosk/conf/a", "1"}},
             false);
    FakeModel model(hub_root, {"big.zip"}, true);
    ModelInstaller installer(platform::make_http_client(), disk.path());
    std::atomic<bool> cancel{false};
    const auto result = installer.fetch(model.entry, hub.address(), {}, cancel);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("空き容量が足りません"), std::string::npos) << result.message;
    EXPECT_TRUE(names_in(disk.path()).empty());

    // The client itself tells a full disk from other failures.
    disk.fill();
    const auto error = platform::make_http_client()->download(hub.address() + "/vocab.json", disk.path() / "x", {},
                                                              cancel);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, platform::HttpError::Kind::disk_full) << error->detail;
    fs::remove(disk.path() / "x");
    disk.free();
}

TEST_F(ModelInstallerTest, AFolderOrZipOfTheOperatorsIsCheckedAndPlaced)
{
    const std::string vosk = std::string(speech::default_model().folder);
    // A Vosk-shaped model inside a folder of another name, one level down.
    const fs::path mine = dir.path() / "mine" / "downloaded";
    fs::create_directories(mine / "am");
    fs::create_directories(mine / "conf");
    TempWorkDir::write_file(mine / "am" / "final.mdl", random_bytes(1000, 4));
    TempWorkDir::write_file(mine / "conf" / "model.conf", "x");
    fs::create_directories(dir.path() / "empty");
    TempWorkDir::write_file(dir.path() / "notes.txt", "hello");

    struct Case {
        const char* name;
        fs::path chosen;
        const char* expect;
    };
    const std::vector<Case> cases = {
        {"folder one level up", dir.path() / "mine", ""},
        {"the model folder", mine, ""},
        {"a zip", hub_root / "model.zip", ""},
        {"an empty folder", dir.path() / "empty", "音声認識モデルが見つかりません"},
        {"no zip", dir.path() / "notes.txt", "ZIPファイルではありません"},
        {"zip slip", hub_root / "slip.zip", "展開できません"},
        {"broken zip", hub_root / "broken.zip", "展開できません"},
        {"missing", dir.path() / "nothing", "ありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelInstaller installer(platform::make_http_client(), working);
        std::atomic<bool> cancel{false};
        const auto result = installer.install_from(c.chosen, nullptr, {}, cancel);
        if (*c.expect == '\0') {
            EXPECT_TRUE(result.ok) << result.message;
            EXPECT_EQ(names_in(working), std::set<std::string>{vosk});
            EXPECT_TRUE(speech::check_model_folder(speech::default_model(), working / vosk).usable());
            fs::remove_all(working / vosk);
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.message.find(c.expect), std::string::npos) << result.message;
            EXPECT_TRUE(names_in(working).empty());
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
    EXPECT_TRUE(fs::exists(mine / "am" / "final.mdl"));   // a copy, not a move
}

TEST(ModelInstallProgress, ReadsAsMegabytesAndPercent)
{
    // The Vosk zip: 49,704,573 bytes.
    EXPECT_EQ(format_install_progress({ModelInstallProgress::Stage::downloading, 12897485, 49704573}),
              "12.3 MB / 47.4 MB (25%)");
    EXPECT_EQ(format_install_progress({ModelInstallProgress::Stage::downloading, 1572864, 0}), "1.5 MB");
}

} // namespace
