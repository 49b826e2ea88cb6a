/*
 * Checks the files that let an interrupted list carry on: resume_backup.csv with the list lines,
 * resume.txt with the list name and position, and resume_done.txt with entries finished beyond
 * that position. The copy has to be written first, since a position is stored and read back only
 * while the copy exists. The tests write these files through the store or by hand and then read
 * them back, covering hand edits, other encodings and line ends, and paths that cannot be read or
 * written. Each test, and each table case that touches files, works in its own temporary
 * directory.
 */
#include "data/csv_manager.h"
#include "data/resume_store.h"
#include "data/utf8_text.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Comparing the whole set of names, not just the expected files, also shows up a temporary file
// left behind by a write.
std::set<std::string> files_in_work_dir()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(ResumeStore, PositionIsStoredOnlyBesideAResumeCopyAndReadBack)
{
    TempWorkDir dir;
    // Without a copy the call returns false and writes nothing, so no resume.txt can point at a
    // list that is not there.
    EXPECT_FALSE(store_resume_position(5));
    EXPECT_FALSE(fs::exists("resume.txt"));
    EXPECT_EQ(read_resume_state(), std::nullopt);

    write_resume_copy("031\n032\n");
    EXPECT_EQ(read_resume_state(), std::nullopt); // a copy without resume.txt: nothing to resume
    ASSERT_TRUE(store_resume_position(0));
    EXPECT_EQ(TempWorkDir::read_file("resume.txt"), "resume_backup.csv,0");

    ASSERT_TRUE(store_resume_position(1234));
    EXPECT_EQ(TempWorkDir::read_file("resume.txt"), "resume_backup.csv,1234");
    EXPECT_EQ(files_in_work_dir(), (std::set<std::string>{"resume.txt", "resume_backup.csv"}));

    auto state = read_resume_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->list_file, "resume_backup.csv");
    EXPECT_EQ(state->position, 1234u);

    // resume.txt without its copy is no resume either.
    fs::remove("resume_backup.csv");
    EXPECT_EQ(read_resume_state(), std::nullopt);
}

TEST(ResumeStore, StoringIntoAPlaceThatCannotBeWrittenFailsAndKeepsTheCopy)
{
    TempWorkDir dir;
    write_resume_copy("031\n");
    // A directory under the name of the target makes the write fail. That throws, unlike the plain
    // false for a missing copy, so the caller can tell a failure from having nothing to resume.
    fs::create_directory("resume.txt");
    EXPECT_THROW(store_resume_position(3), fs::filesystem_error);
    EXPECT_EQ(TempWorkDir::read_file("resume_backup.csv"), "031\n");
}

TEST(ResumeStore, HandEditedResumeStateNeverCrashes)
{
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    enum class Outcome { position, nothing, state_error, utf8_error };
    struct Case {
        const char* name;
        std::string content;
        Outcome outcome;
        // The defaults serve the cases that expect no state; position and list_file are compared
        // only when one was read.
        std::size_t position = 0;
        std::string list_file = "resume_backup.csv";
    };
    // Blanks around both fields, ideographic ones included, and a byte-order mark are dropped.
    // Numbers out of range are clamped: -3 gives 0 and 32 nines give the largest size_t, but a
    // megabyte of digits is refused. Text without a comma counts as nothing to resume, while a
    // comma with a bad position is an error. The literal before the digit 8 is split because a hex
    // escape would take the 8 in, and the NUL case passes its length, 20, because the bytes after
    // the first NUL would be lost otherwise.
    const std::vector<Case> cases = {
        {"as written", "resume_backup.csv,7", Outcome::position, 7},
        {"blanks and a line end", "  resume_backup.csv , 7 \r\n", Outcome::position, 7},
        {"ideographic spaces", "\xE3\x80\x80resume_backup.csv,\xE3\x80\x80" "8\xE3\x80\x80", Outcome::position, 8},
        {"byte-order mark of an editor", "\xEF\xBB\xBFresume_backup.csv,3", Outcome::position, 3},
        {"leading zeros", "resume_backup.csv,007", Outcome::position, 7},
        {"minus zero", "resume_backup.csv,-0", Outcome::position, 0},
        {"largest size", "resume_backup.csv,18446744073709551615", Outcome::position, most},
        {"past any list", "resume_backup.csv,99999999999999999999999999999999", Outcome::position, most},
        {"another list", "other.csv,4", Outcome::position, 4, "other.csv"},
        {"empty", "", Outcome::nothing},
        {"blank", " \n\t", Outcome::nothing},
        {"no comma", "resume_backup.csv 5", Outcome::nothing},
        {"negative counts as the start", "resume_backup.csv,-3", Outcome::position, 0},
        {"letters", "resume_backup.csv,abc", Outcome::state_error},
        {"no position", "resume_backup.csv,", Outcome::state_error},
        {"two commas", "resume_backup.csv,1,2", Outcome::state_error},
        {"fraction", "resume_backup.csv,1.5", Outcome::state_error},
        {"plus sign", "resume_backup.csv,+5", Outcome::state_error},
        {"full-width digit", "resume_backup.csv,\xEF\xBC\x95", Outcome::state_error},
        {"NUL bytes", std::string("resume_backup.csv,\0\0", 20), Outcome::state_error},
        {"huge file", "resume_backup.csv," + std::string(1 << 20, '1'), Outcome::state_error},
        {"not UTF-8", "resume_backup.csv,\xFF", Outcome::utf8_error},
    };
    for (const auto& c : cases) {
        TempWorkDir dir;
        write_resume_copy("031\n");
        TempWorkDir::write_file("resume.txt", c.content);
        Outcome got = Outcome::nothing;
        std::optional<ResumeState> state;
        std::string message;
        try {
            // Any exception other than the two caught here leaves the loop and fails the test, so
            // a case cannot pass by failing in some other way.
            state = read_resume_state();
            got = state ? Outcome::position : Outcome::nothing;
        } catch (const ResumeStateError& e) {
            got = Outcome::state_error;
            message = e.what();
        } catch (const Utf8Error& e) {
            got = Outcome::utf8_error;
            message = e.what();
        }
        EXPECT_EQ(got, c.outcome) << c.name;
        if (state) {
            EXPECT_EQ(state->position, c.position) << c.name;
            EXPECT_EQ(state->list_file, c.list_file) << c.name;
        }
        if (!message.empty()) {
            // The operator sees the message in the log: it names the file and stays short.
            EXPECT_NE(message.find("resume.txt"), std::string::npos) << message;
            // The huge case holds 1 MiB of digits, so a message that quoted the content would
            // break this limit.
            EXPECT_LT(message.size(), 200u) << message;
        }
    }

    TempWorkDir dir;
    write_resume_copy("031\n");
    // A resume.txt that exists but cannot be read as a file is an error, not a missing one:
    // std::system_error is thrown and no empty state returned.
    fs::create_directory("resume.txt");
    EXPECT_THROW(read_resume_state(), std::system_error);
}

TEST(ResumeStore, ResumeCopyKeepsTheListLinesWithLfEnds)
{
    struct Case {
        const char* name;
        std::string chosen;
        std::string lines;
    };
    // Lines are split without regard to CSV quoting, so a line break inside quotes yields two
    // lines. Blank lines stay, and a last line without an end gets none added. The CP932 bytes
    // come out as UTF-8.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"mark only", "\xEF\xBB\xBF", ""},
        {"LF kept", "031\n032\n", "031\n032\n"},
        {"CR LF and CR become LF", "031\r\n032\r033\r\n", "031\n032\n033\n"},
        {"blank lines kept", "031\r\n\r\n\r\n032", "031\n\n\n032"},
        {"last line without end", "\xEF\xBB\xBF" "031\r\n032", "031\n032"},
        {"quoted line break read as lines too", "\"03\r\n1\"\r\n", "\"03\n1\"\n"},
        {"CP932 converted", "\x93\x64\x98\x62\r\n031\r\n", "電話\n031\n"},
    };
    for (const auto& c : cases) {
        TempWorkDir dir;
        TempWorkDir::write_file("chosen.csv", c.chosen);
        EXPECT_EQ(read_list_lines("chosen.csv"), c.lines) << c.name;
    }

    TempWorkDir dir;
    // The length is given because the data holds NUL bytes. Content that is not text throws
    // Utf8Error, a file that is not there std::system_error.
    TempWorkDir::write_file("picture.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    EXPECT_THROW(read_list_lines("picture.csv"), Utf8Error);
    EXPECT_THROW(read_list_lines("missing.csv"), std::system_error);
}

TEST(ResumeStore, ImportedListWithTitleResumesWithoutIt)
{
    TempWorkDir dir;
    // After the title come a plain entry, a blank line, a line with an empty first field and an
    // indented number, each treated differently by the copy, the loader and the count.
    TempWorkDir::write_file("chosen.csv", "\xEF\xBB\xBF電話番号,名前\r\n0311111111,山田\r\n\r\n,メモ\r\n  0322222222\r\n");

    std::string lines = read_list_lines("chosen.csv");
    EXPECT_EQ(first_line(lines), "電話番号,名前");
    ASSERT_TRUE(CsvManager::is_title_line(first_line(lines)));
    // The store does not drop the title by itself: the caller checks the first line and passes on
    // the rest. Left in, the title would count as one more line in the total.
    write_resume_copy(without_first_line(lines));

    // The copy keeps the blank line and the indent; blanks are trimmed only when the numbers are
    // loaded.
    EXPECT_EQ(TempWorkDir::read_file("resume_backup.csv"), "0311111111,山田\n\n,メモ\n  0322222222\n");
    EXPECT_EQ(CsvManager().load(resume_copy_path()), (std::vector<std::string>{"0311111111", "0322222222"}));
    // The line with an empty first field counts in the real total but gives no entry.
    EXPECT_EQ(count_resume_copy_lines(), 3u);

    // A later import replaces the copy whole, leaving no temporary file behind.
    write_resume_copy("033\n");
    EXPECT_EQ(TempWorkDir::read_file("resume_backup.csv"), "033\n");
    EXPECT_EQ(files_in_work_dir(), (std::set<std::string>{"chosen.csv", "resume_backup.csv"}));

    // Text without a line end is all first line, so nothing remains after it.
    EXPECT_EQ(first_line("only"), "only");
    EXPECT_EQ(without_first_line("only"), "");
    EXPECT_EQ(without_first_line(""), "");
}

TEST(ResumeStore, RealTotalCountsNonBlankLinesOrFallsBack)
{
    struct Case {
        const char* name;
        std::string copy;
        std::size_t count;
    };
    // A line counts if it holds anything but white space, ideographic spaces included. A line of
    // commas therefore counts, though it gives no number to call. CR LF, LF and a lone CR each end
    // a line, which makes 3 of the fifth case.
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"LF", "031\n032\n", 2},
        {"no last line end", "031\n032", 2},
        {"blank lines of every kind", "\n031\n  \n\t\n\xE3\x80\x80\n032\n\n", 2},
        {"CR LF and CR", "031\r\n\r\n032\r033", 3},
        {"commas count", ",\n,,x\n", 2},
    };
    for (const auto& c : cases) {
        TempWorkDir dir;
        TempWorkDir::write_file("resume_backup.csv", c.copy);
        EXPECT_EQ(count_resume_copy_lines(), c.count) << c.name;
    }

    // A missing copy, one that is not UTF-8 and a directory in its place all give no count instead
    // of an exception, so the caller can fall back to another total.
    TempWorkDir dir;
    EXPECT_EQ(count_resume_copy_lines(), std::nullopt);
    TempWorkDir::write_file("resume_backup.csv", "031\n\xFF\n");
    EXPECT_EQ(count_resume_copy_lines(), std::nullopt);
    fs::remove("resume_backup.csv");
    fs::create_directory("resume_backup.csv");
    EXPECT_EQ(count_resume_copy_lines(), std::nullopt);
}

// The checkpoint of a run: the done entries beyond the position are read
// back (hand-made junk passed over), and a new list drops them.
TEST(ResumeStore, CheckpointKeepsTheDoneEntriesUntilTheNextList)
{
    TempWorkDir dir;
    EXPECT_FALSE(store_run_checkpoint(3, {5, 7})) << "no resume copy, nothing to resume";
    EXPECT_FALSE(std::filesystem::exists("resume.txt"));

    write_resume_copy("1\n2\n3\n4\n5\n6\n7\n8\n");
    // resume.txt keeps its plain form with the position alone; the entries 5 and 7, done ahead of
    // position 3, go to resume_done.txt.
    ASSERT_TRUE(store_run_checkpoint(3, {5, 7}));
    EXPECT_EQ(TempWorkDir::read_file("resume.txt"), "resume_backup.csv,3");
    EXPECT_EQ(read_resume_done(), (std::vector<std::size_t>{5, 7}));

    // The word, the blank line, the negative number and the one too large for size_t are passed
    // over line by line, and the 7 is read despite its blanks.
    TempWorkDir::write_file("resume_done.txt", "5\nseven\n\n 7 \n-1\n99999999999999999999999\n");
    EXPECT_EQ(read_resume_done(), (std::vector<std::size_t>{5, 7}));

    // Entry numbers mean something only for the list they came from. Kept past this point, 5 and 7
    // would mark entries of the new list as done.
    write_resume_copy("9\n");
    EXPECT_TRUE(read_resume_done().empty());
}
