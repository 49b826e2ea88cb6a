/*
 * Builds model folders in a temporary directory, whole or damaged in one respect, and checks what
 * check_model_folder() and installed_model() make of them. whole_whisper() and whole_vosk() lay
 * down folders that pass; the table cases use them as they are or spoil them afterwards. The
 * second test fills one root step by step, so each of its expectations depends on the folders made
 * before it.
 */
#include "support/temp_work_dir.h"

#include "speech/model_catalog.h"
#include "speech/model_folder_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace fs = std::filesystem;
using speech::ModelFolderState;

namespace {

// Dereferences the result of find_model() unchecked, so the catalog must hold this name. It
// returns a reference into the catalog, not a copy, which lets a test compare its address with the
// pointer from installed_model().
const speech::ModelEntry& whisper()
{
    return *speech::find_model("whisper-tiny");
}

// Every file of whisper-tiny at its size, as sparse files.
void whole_whisper(const fs::path& folder)
{
    for (const auto& file : whisper().files) {
        // Listed paths may lie in subfolders such as onnx/, which must exist before the file can
        // be written.
        fs::create_directories((folder / file.path).parent_path());
        TempWorkDir::write_file(folder / file.path, "");
        fs::resize_file(folder / file.path, file.size);
    }
}

// The least that passes as a Vosk model: a non-empty am/final.mdl and a conf folder, which may
// itself be empty.
void whole_vosk(const fs::path& folder)
{
    fs::create_directories(folder / "am");
    fs::create_directories(folder / "conf");
    TempWorkDir::write_file(folder / "am" / "final.mdl", "model");
}

TEST(ModelFolderCheck, SaysWhetherAFolderHoldsTheModelAndWhyNot)
{
    TempWorkDir dir;
    const auto& vosk = speech::default_model();
    struct Case {
        const char* name;
        const speech::ModelEntry& entry;
        std::function<void(const fs::path&)> make;
        ModelFolderState::Kind kind;
        // Part of the expected reason. An empty string marks the usable cases: find("") matches
        // whatever the state says, and usable() is then expected to be true.
        const char* why;
    };
    const Case cases[] = {
        {"no folder", vosk, [](const fs::path&) {}, ModelFolderState::Kind::missing, "フォルダがありません"},
        {"empty folder", vosk, [](const fs::path& f) { fs::create_directories(f); }, ModelFolderState::Kind::unusable,
         "am/final.mdl がありません"},
        {"a file, not a folder", vosk, [](const fs::path& f) { TempWorkDir::write_file(f, "x"); },
         ModelFolderState::Kind::unusable, "フォルダではありません"},
        {"empty final.mdl", vosk,
         [](const fs::path& f) {
             whole_vosk(f);
             TempWorkDir::write_file(f / "am" / "final.mdl", "");
         },
         ModelFolderState::Kind::unusable, "am/final.mdl が空です"},
        {"no conf", vosk,
         [](const fs::path& f) {
             whole_vosk(f);
             fs::remove_all(f / "conf");
         },
         ModelFolderState::Kind::unusable, "conf がありません"},
        {"whole vosk", vosk, whole_vosk, ModelFolderState::Kind::usable, ""},
        {"vosk files for whisper", whisper(), whole_vosk, ModelFolderState::Kind::unusable, "config.json がありません"},
        {"whisper cut short", whisper(),
         [](const fs::path& f) {
             whole_whisper(f);
             // The file is still there and not empty, so only the comparison with the size in the
             // catalog can reject it.
             fs::resize_file(f / "onnx" / "decoder_model_merged.onnx", 1000);
         },
         ModelFolderState::Kind::unusable, "onnx/decoder_model_merged.onnx の大きさが違います"},
        {"whole whisper", whisper(), whole_whisper, ModelFolderState::Kind::usable, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a path of its own that is not created here, so "no folder" finds nothing
        // and no case sees the files of another.
        const fs::path folder = dir.path() / ("case" + std::to_string(n++));
        c.make(folder);
        const auto state = speech::check_model_folder(c.entry, folder);
        EXPECT_EQ(state.kind, c.kind);
        EXPECT_NE(state.why.find(c.why), std::string::npos) << state.why;
        EXPECT_EQ(state.usable(), *c.why == '\0');
    }
}

TEST(ModelFolderCheck, TheInstalledModelIsTheFirstUsableOfTheCatalog)
{
    TempWorkDir dir;
    EXPECT_EQ(speech::installed_model(dir.path()), nullptr);
    // An empty folder under the right name does not count as installed.
    fs::create_directories(dir.path() / std::string(speech::default_model().folder));
    EXPECT_EQ(speech::installed_model(dir.path()), nullptr);
    whole_whisper(dir.path() / std::string(whisper().folder));
    // The default model's folder is still empty at this point, so the search has to go past it.
    EXPECT_EQ(speech::installed_model(dir.path()), &whisper());
    // Both models are whole from here on, and the default one wins over Whisper.
    whole_vosk(dir.path() / std::string(speech::default_model().folder));
    EXPECT_EQ(speech::installed_model(dir.path()), &speech::default_model());
}

} // namespace
