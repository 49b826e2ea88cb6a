/*
 * Covers the layers beneath the Vosk recogniser: opening a shared library, reading a member from
 * the JSON text that Vosk returns, and loading a model folder. speech_error_of() turns an expected
 * SpeechError into its message, so the tests can check that it names the path at fault. The
 * DynamicLibrary and VoskResult tests need no libvosk, whereas those on the VoskModel fixture are
 * skipped in a build without it.
 */
#include "speech/dynamic_library.h"
#include "speech/vosk_model.h"
#include "speech/vosk_result.h"
#include "platform/unicode_text.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using speech::SpeechError;

namespace {

// The message of the SpeechError that `load` throws; empty when none.
template <typename Load>
std::string speech_error_of(Load load)
{
    // Only SpeechError is caught. Another exception type escapes and fails the test instead of
    // passing for the expected error.
    try {
        load();
    } catch (const SpeechError& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(DynamicLibrary, NoCandidateOpeningNamesEveryPlaceTried)
{
    const std::string message = speech_error_of([] {
        speech::open_first_library({"/nonexistent/brenvik/libvosk.so", "libbrenvik-nonexistent.so"});
    });
    EXPECT_NE(message.find("/nonexistent/brenvik/libvosk.so"), std::string::npos) << message;
    EXPECT_NE(message.find("libbrenvik-nonexistent.so"), std::string::npos) << message;
}

// The system's reason comes as UTF-8, as every text of the program does, in
// whatever language the system speaks (under Wine, LANG=ja_JP.UTF-8 makes
// it Japanese, whose ANSI text is CP932).
TEST(DynamicLibrary, FileThatIsNoLibraryIsNamedWithTheSystemsReason)
{
    TempWorkDir dir;
    TempWorkDir::write_file("not_a_library.dll", "not a library");
    // An absolute path makes the loader open this very file; a bare name would be looked up in the
    // system's library folders.
    const std::string message = speech_error_of([] { speech::DynamicLibrary::open(fs::absolute("not_a_library.dll")); });
    EXPECT_NE(message.find("not_a_library.dll: "), std::string::npos) << message;
    // next_code_point() moves `at` forward and gives U+FFFD, the replacement character, for bytes
    // that are not valid UTF-8.
    std::size_t at = 0;
    while (at < message.size())
        ASSERT_NE(next_code_point(message, at), 0xFFFDu) << "not UTF-8: " << message;
}

TEST(VoskResult, TextMemberOrAnErrorNamingWhatIsWrong)
{
    EXPECT_EQ(speech::vosk_result_member(R"({"text": "現在 使われて"})", "text"), "現在 使われて");
    // An absent member is no error and reads as empty text. Broken JSON, a member that is not a
    // string, a top-level array and a null pointer all throw.
    EXPECT_EQ(speech::vosk_result_member(R"({"partial": "x"})", "text"), "");
    EXPECT_EQ(speech::vosk_result_member(R"({"partial": "番号"})", "partial"), "番号");
    for (const char* bad : {"{\"text\": ", R"({"text": 3})", R"(["現在"])", static_cast<const char*>(nullptr)}) {
        // A null must not reach SCOPED_TRACE as a C string, so it is given a name here.
        SCOPED_TRACE(bad ? bad : "null");
        EXPECT_FALSE(speech_error_of([&] { speech::vosk_result_member(bad, "text"); }).empty());
    }
}

// A skip in SetUp() keeps the test body from running, so each TEST_F on this fixture needs no
// check of its own.
class VoskModel : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef BRENVIK_HAVE_VOSK
        GTEST_SKIP() << "libvosk was not fetched (scripts/setup)";
#endif
    }
};

TEST_F(VoskModel, LibraryIsFoundBesideTheProgram)
{
    const fs::path found = speech::load_vosk_library();
    EXPECT_EQ(found, speech::executable_directory() / speech::vosk_library_name());
    // A repeated call must give the same path again.
    EXPECT_EQ(speech::load_vosk_library(), found);
}

TEST_F(VoskModel, DirectoryWithoutAModelIsAnErrorNamingIt)
{
    TempWorkDir dir;
    fs::create_directory("empty-model");
    // The files Vosk looks for, the acoustic model unreadable.
    TempWorkDir::write_file("junk-model/am/final.mdl", "not a model");
    TempWorkDir::write_file("junk-model/conf/model.conf", "");
    TempWorkDir::write_file("junk-model/conf/mfcc.conf", "");
    // The first folder was never created, the second is empty and the third has the expected files
    // with unusable content. Each must fail with a message that holds the folder name.
    for (const std::string directory : {"vosk-model-small-ja-0.22", "empty-model", "junk-model"}) {
        SCOPED_TRACE(directory);
        const std::string message = speech_error_of([&] { speech::load_vosk_model(directory); });
        EXPECT_NE(message.find(directory), std::string::npos) << message;
    }
}
