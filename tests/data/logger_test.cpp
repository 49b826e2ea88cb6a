#include "data/logger.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct RecordingSink : LogSink {
    std::mutex mutex;
    std::vector<std::string> lines;
    void append_line(const std::string& line) override
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
};

std::vector<std::string> file_lines(const fs::path& file)
{
    std::istringstream in(TempWorkDir::read_file(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const std::string end = TempWorkDir::native_lines("\n");
        if (end.size() == 2 && !line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(Logger, WritesStampedLinesToPaneAndDailyFile)
{
    TempWorkDir dir;
    RecordingSink pane;
    Logger logger(&pane);
    EXPECT_TRUE(fs::is_directory("logs"));
    EXPECT_TRUE(std::regex_match(logger.file().generic_string(), std::regex(R"(logs/\d{4}-\d{2}-\d{2}\.log)")));

    logger.write("Brenvik 起動");
    logger.write("");
    ASSERT_EQ(pane.lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(pane.lines[0], std::regex(R"(\[\d{2}:\d{2}:\d{2}\] Brenvik 起動)")));
    EXPECT_TRUE(std::regex_match(pane.lines[1], std::regex(R"(\[\d{2}:\d{2}:\d{2}\] )")));
    EXPECT_EQ(TempWorkDir::read_file(logger.file()), TempWorkDir::native_lines(pane.lines[0] + "\n" + pane.lines[1] + "\n"));

    // A second logger of the same day appends; one without a pane writes the file only.
    Logger file_only(nullptr);
    file_only.write("二行目");
    EXPECT_EQ(file_lines(logger.file()).size(), 3u);
}

TEST(Logger, LinesFromManyThreadsStayWhole)
{
    TempWorkDir dir;
    RecordingSink pane;
    Logger logger(&pane);
    const std::string payload(3000, 'x'); // longer than one stdio buffer flush would need
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&logger, &payload, t] {
            for (int i = 0; i < 100; ++i)
                logger.write("T" + std::to_string(t) + " " + payload);
        });
    for (auto& thread : threads)
        thread.join();
    auto lines = file_lines(logger.file());
    ASSERT_EQ(lines.size(), 600u);
    std::regex whole(R"(\[\d{2}:\d{2}:\d{2}\] T\d x{3000})");
    for (const auto& line : lines)
        ASSERT_TRUE(std::regex_match(line, whole));
    EXPECT_EQ(pane.lines.size(), 600u);
}

// Only a log folder that cannot be made stops the start-up. A file that
// refuses lines (a full disk) never ends the process: the lines go to the
// pane and standard error, the refusal is said once, and once the file
// takes lines again it says how many it lacks.
TEST(Logger, RefusedLinesFallBackAndTheGapIsCountedOnce)
{
    TempWorkDir dir;
    TempWorkDir::write_file("logs", "a file, not a directory");
    EXPECT_THROW(Logger(nullptr), fs::filesystem_error);

    fs::remove("logs");
    RecordingSink pane;
    Logger logger(&pane);
    logger.write("一行目");
    fs::rename(logger.file(), "kept.log");
    fs::create_directory(logger.file()); // the log file cannot be opened for appending
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(logger.write("二行目"));
    EXPECT_NO_THROW(logger.write("三行目"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("二行目"), std::string::npos) << err;
    EXPECT_NE(err.find("三行目"), std::string::npos) << err;
    ASSERT_EQ(pane.lines.size(), 4u) << "the lines and one notice";
    EXPECT_NE(pane.lines[2].find("⚠️ ログファイル"), std::string::npos) << pane.lines[2];

    fs::remove(logger.file());
    logger.write("四行目");
    const auto lines = file_lines(logger.file());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("四行目"), std::string::npos);
    EXPECT_NE(lines[1].find(" 2 行を書き込めませんでした"), std::string::npos) << lines[1];
    logger.write("五行目");
    EXPECT_EQ(file_lines(logger.file()).size(), 3u) << "the gap is said once";
}
