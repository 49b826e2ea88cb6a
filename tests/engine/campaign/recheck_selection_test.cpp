#include "data/latest_rows.h"
#include "engine/campaign/recheck_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ResultRow row(const char* number, const char* status, const char* reason = "", const char* start = "2026-03-02 10:00:00")
{
    ResultRow r;
    r.datetime = start;
    r.number = number;
    r.status = status;
    r.reason = reason;
    return r;
}

// As a run without the speech model marks a row whose recording it could not hear.
ResultRow heard_by_nobody(ResultRow r)
{
    r.voice = "音声認識なし";
    return r;
}

// Which latest rows a recheck takes, by default and narrowed.
TEST(RecheckSelectionTest, TakesTheNumbersWhoseLatestRowIsUncertain)
{
    struct Case {
        ResultRow latest;
        bool by_default;
    };
    const Case cases[] = {
        {row("01", "NO_ANSWER", "タイムアウト"), true},
        {row("02", "話し中", "486 話し中"), true},
        {row("03", "不在(応答なし)", "480 応答なし (Q.850 19)"), true},
        {row("04", "回線不通"), true},
        {row("05", "ERROR", "録音ファイルを開けません"), true},
        {row("06", "ERROR", "電話番号ではありません"), false},
        {row("07", "無効番号", "404 無効番号"), false},
        {row("08", "留守番電話"), false},
        {row("09", "応答あり（稼働中）"), false},
        {row("10", "着信拒否", "603"), false},
        {row("11", "FAX接続"), false},
        // A check without the speech model: checked again whatever it gave.
        {row("12", "応答あり（稼働中）", "200 応答 (音声認識なし)"), true},
        {heard_by_nobody(row("13", "NO_ANSWER", "タイムアウト")), true},
        {heard_by_nobody(row("14", "応答あり（稼働中）", "通話接続 (設定ワード該当なし)")), true},
    };
    std::vector<ResultRow> rows;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        rows.push_back(c.latest);
        if (c.by_default)
            expected.push_back(c.latest.number);
        EXPECT_EQ(recheck::selects(c.latest, recheck::uncertain_kinds()), c.by_default) << c.latest.number;
    }
    EXPECT_EQ(recheck::numbers_to_recheck(rows), expected);
    EXPECT_EQ(recheck::numbers_to_recheck(rows, {"話し中", "回線不通"}), (std::vector<std::string>{"02", "04"}));
    EXPECT_EQ(recheck::numbers_to_recheck(rows, {"音声認識なし"}), (std::vector<std::string>{"12", "13", "14"}));
    // Narrowing never reaches a sure verdict.
    EXPECT_EQ(recheck::numbers_to_recheck(rows, {"無効番号"}), std::vector<std::string>{});
}

TEST(RecheckSelectionTest, OnlyTheLatestRowOfANumberCounts)
{
    const std::vector<ResultRow> rows = {
        row("01", "NO_ANSWER", "", "2026-03-02 10:00:00"),
        row("02", "話し中", "", "2026-03-02 10:00:01"),
        row("03", "無効番号", "", "2026-03-02 10:00:02"),
        // The recheck: 01 answered now, 02 still busy.
        row("01", "応答あり（稼働中）", "", "2026-03-02 11:00:00"),
        row("02", "話し中", "", "2026-03-02 11:00:01"),
    };
    EXPECT_EQ(recheck::numbers_to_recheck(rows), std::vector<std::string>{"02"});
    const std::vector<ResultRow> latest = latest_rows(rows);
    ASSERT_EQ(latest.size(), 3u);
    EXPECT_EQ(latest[0].number, "03");
    EXPECT_EQ(latest[1].status, "応答あり（稼働中）");
    EXPECT_EQ(latest[2].datetime, "2026-03-02 11:00:01");

    std::vector<ResultRow> by_time = {row("b", "x", "", "2026-03-02 10:00:05"), row("a", "x", "", "2026-03-02 10:00:01"),
                                      row("c", "x", "", "")};
    sort_by_start_time(by_time);
    EXPECT_EQ(by_time[0].number, "a");
    EXPECT_EQ(by_time[2].number, "c");
}

} // namespace
