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

TEST(Logger, FileErrorsReachTheCaller)
{
    TempWorkDir dir;
    TempWorkDir::write_file("logs", "a file, not a directory");
    EXPECT_THROW(Logger(nullptr), fs::filesystem_error);

    fs::remove("logs");
    RecordingSink pane;
    Logger logger(&pane);
    fs::create_directory(logger.file()); // the log file cannot be opened for appending
    EXPECT_THROW(logger.write("x"), std::system_error);
    EXPECT_EQ(pane.lines.size(), 1u); // the pane got it first
}
