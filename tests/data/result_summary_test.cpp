#include "data/result_manager.h"
#include "data/result_rows.h"
#include "data/result_summary.h"
#include "platform/local_time.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The reason holds a comma, quotes and a CR LF, so a row only reads back right if the CSV quoting
// works both ways and a line end inside quotes does not end the row.
CheckResult result_of(const std::string& number, const std::string& status, const std::string& start = "2026-03-02 10:00:00",
                      const std::string& end = "2026-03-02 10:00:30")
{
    CheckResult result;
    result.datetime = start;
    result.end_datetime = end;
    result.number = number;
    result.status = status;
    result.sip_code = 486;
    result.reason = "a, \"quoted\"\r\nreason";
    return result;
}

// Binary mode keeps the CR LF bytes of a rendered row as they are on every platform; append mode
// leaves the rows already read in place.
void append(const std::string& bytes)
{
    std::ofstream("result.csv", std::ios::binary | std::ios::app) << bytes;
}

ResultRow row(const std::string& status, const std::string& start = "", const std::string& end = "")
{
    return {start, end, "03", status, "", "", "", ""};
}

// Rows carry local time as text while recording names carry epoch seconds, so the test must go
// through the same local conversion to make both meet in any time zone.
std::string local_text(std::time_t t)
{
    return format_local_time(std::chrono::system_clock::from_time_t(t), "%Y-%m-%d %H:%M:%S");
}

} // namespace

// The rows come back as written, and only whole ones: a row being written
// waits for the next read; a file written anew starts the rows over.
TEST(ResultFileTail, ReadsWholeRowsAsTheFileGrowsAndNoticesANewFile)
{
    TempWorkDir dir;
    ResultFileTail tail;
    EXPECT_TRUE(tail.read_new().rows.empty()) << "no file yet";

    ResultManager writer;
    writer.create();
    const ResultRow added = writer.add(result_of("0311", "話し中"));
    auto read = tail.read_new();
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0], added) << "the writer returns the row as it reads back";
    EXPECT_FALSE(read.restarted);
    EXPECT_EQ(read.rows[0].number, "0311");
    EXPECT_EQ(read.rows[0].status, "話し中");
    EXPECT_EQ(read.rows[0].sip_code, "486");
    EXPECT_EQ(read.rows[0].reason, "a, \"quoted\"\r\nreason");
    EXPECT_EQ(read.rows[0].datetime, "2026-03-02 10:00:00");

    const std::string next = ResultManager::render_row(result_of("0312", "無効番号"));
    // The cut falls inside the row, so the reader must not hand out the first half, nor lose it:
    // the read after the second append has to give the row once and complete.
    append(next.substr(0, next.size() / 2));
    EXPECT_TRUE(tail.read_new().rows.empty()) << "half a row";
    append(next.substr(next.size() / 2));
    read = tail.read_new();
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0].number, "0312");
    EXPECT_TRUE(tail.read_new().rows.empty());

    // An import removes the file; a new run writes more rows than before.
    fs::remove("result.csv");
    // This read sees that the file is gone and reports the restart. That uses the report up, which
    // is why the read after the three new rows says restarted is false.
    EXPECT_TRUE(tail.read_new().restarted);
    writer.create();
    for (const char* number : {"0501", "0502", "0503"})
        writer.add(result_of(number, "NO_ANSWER"));
    read = tail.read_new();
    EXPECT_FALSE(read.restarted) << "nothing was shown of the new file";
    EXPECT_EQ(read.rows.size(), 3u);

    // Replaced between two reads by a longer file: started over.
    fs::remove("result.csv");
    // No read happens between the removal and the new rows. Four rows of equal length are longer
    // than the three read before, so a file that merely shrank is not the sign to look for; the
    // reader must notice that it is another file and begin at row 0601.
    writer.create();
    for (const char* number : {"0601", "0602", "0603", "0604"})
        writer.add(result_of(number, "NO_ANSWER"));
    read = tail.read_new();
    EXPECT_TRUE(read.restarted);
    ASSERT_EQ(read.rows.size(), 4u);
    EXPECT_EQ(read.rows[0].number, "0601");
}

TEST(ResultSummary, CountsInTheOperatorsOrderWithUnknownTextsLast)
{
    ResultSummary summary;
    // The input order differs from the expected one on purpose: known verdicts come out in their
    // fixed order, then MYSTERY and the empty text, which the fixed order does not hold.
    for (const char* status : {"ERROR", "MYSTERY", "NO_ANSWER", "無効番号", "", "NO_ANSWER", "留守番電話", "MYSTERY"})
        summary.add(row(status));
    std::vector<std::pair<std::string, int>> counts;
    for (const auto& count : summary.counts())
        counts.emplace_back(count.verdict, count.count);
    EXPECT_EQ(counts, (std::vector<std::pair<std::string, int>>{
                          {"無効番号", 1}, {"留守番電話", 1}, {"NO_ANSWER", 2}, {"ERROR", 1}, {"MYSTERY", 2}, {"", 1}}));
    EXPECT_EQ(summary.total(), 8);
    EXPECT_EQ(summary.count_of("NO_ANSWER"), 2);
    EXPECT_EQ(summary.count_of("話し中"), 0);
    // Padding goes by display columns, with a Japanese character taking two. The widest label,
    // 留守番電話, takes 10 columns and the counts end at column 18; with only 合計, 4 columns wide, the
    // count ends at column 12.
    EXPECT_EQ(summary.table(), "無効番号         1\n"
                               "留守番電話       1\n"
                               "NO_ANSWER        2\n"
                               "ERROR            1\n"
                               "MYSTERY          2\n"
                               "(空)             1\n"
                               "合計             8\n");
    summary.clear();
    EXPECT_EQ(summary.table(), "合計       0\n");
    EXPECT_FALSE(summary.span());
}

TEST(ResultSummary, SpanRunsFromTheFirstStartToTheLastEnd)
{
    ResultSummary summary;
    // The earliest start is in the second row, so the span cannot just take the first row's start.
    // The unreadable row is passed over. From 09:59:50 to 00:01:05 the next day is 14 h 1 min 15
    // s.
    summary.add(row("NO_ANSWER", "2026-03-02 10:00:30", "2026-03-02 10:01:00"));
    summary.add(row("NO_ANSWER", "2026-03-02 09:59:50", "2026-03-02 10:00:10"));
    summary.add(row("NO_ANSWER", "not a time", ""));
    summary.add(row("NO_ANSWER", "2026-03-02 23:59:00", "2026-03-03 00:01:05"));   // over midnight
    EXPECT_EQ(summary.span(), std::chrono::seconds(14 * 3600 + 1 * 60 + 15));
}

TEST(Pace, PerMinuteAndTimeLeft)
{
    struct Case {
        int done;
        std::chrono::seconds elapsed;
        int remaining;
        double per_minute;
        std::optional<std::chrono::seconds> left;
    };
    // The time left is elapsed / done * remaining: 6 calls in 60 s are 10 s each, so 12 more take
    // 120 s. Without a finished call or without elapsed time there is no value at all, while
    // nothing remaining gives a real 0 s.
    const Case cases[] = {
        {0, 60s, 10, 0.0, std::nullopt},       // nothing done yet: no pace
        {3, 0s, 10, 0.0, std::nullopt},
        {6, 60s, 12, 6.0, 120s},
        {1, 45s, 0, 60.0 / 45, 0s},
        {3, 10s, 1, 18.0, 3s},                 // 3.33 s rounds to 3
        {2, 5s, 1, 24.0, 3s},                  // 2.5 s rounds up
    };
    for (const Case& c : cases) {
        const Pace pace = pace_of(c.done, c.elapsed, c.remaining);
        EXPECT_DOUBLE_EQ(pace.per_minute, c.per_minute) << c.done << " in " << c.elapsed.count();
        EXPECT_EQ(pace.left, c.left) << c.done << " in " << c.elapsed.count();
    }
    // Hours are neither padded nor wrapped into days, minutes and seconds have two digits: 36061 s
    // is 10:01:01.
    EXPECT_EQ(duration_text(0s), "0:00:00");
    EXPECT_EQ(duration_text(3599s), "0:59:59");
    EXPECT_EQ(duration_text(36000s + 61s), "10:01:01");
    EXPECT_EQ(pace_text(3, 90s), "経過時間: 0:01:30\n1分あたり: 2.0 件\n");
}

// The recording of a row: the number's file whose seconds fall in the
// row's start and end, not another number's nor another call's.
TEST(FindRecording, MatchesNumberAndTime)
{
    TempWorkDir dir;
    const std::time_t start = std::time(nullptr) - 100;
    fs::create_directories("recordings");
    for (const std::string& name :
         {"03111_" + std::to_string(start + 2) + ".wav", "0311_" + std::to_string(start - 500) + ".wav",
          "0311_" + std::to_string(start + 5) + "_2.wav", "0311_" + std::to_string(start + 3) + ".txt"})
        TempWorkDir::write_file(fs::path("recordings") / name, "x");
    const ResultRow call{local_text(start), local_text(start + 30), "0311", "留守番電話", "200", "", "", ""};
    EXPECT_EQ(find_recording(call), fs::path("recordings") / ("0311_" + std::to_string(start + 5) + "_2.wav"));
    ResultRow earlier = call;
    earlier.datetime = local_text(start - 200);
    earlier.end_datetime = local_text(start - 190);
    EXPECT_FALSE(find_recording(earlier));
    ResultRow other = call;
    other.number = "0399";
    EXPECT_FALSE(find_recording(other));
    EXPECT_FALSE(find_recording(call, "no_such_dir"));
}
