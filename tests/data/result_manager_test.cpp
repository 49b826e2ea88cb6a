/*
 * Pins down the result file byte by byte: how it is started, taken over, appended to and repaired,
 * and how one result becomes a CSV row. create() prepares result.csv for a run and add() appends
 * one row, but add() must also cope with a file that was deleted, emptied or cut short in between.
 * sample() and sample_fields() give the same result as a struct and as finished text, so rendering
 * is checked against fields written by hand. Several file tests then build what they expect with
 * render_row().
 */
#include "data/csv_manager.h"
#include "data/result_manager.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;

namespace {

// The UTF-8 byte-order mark, by which spreadsheet programs such as Excel recognise the encoding.
// It belongs at the very start of the file and nowhere else.
const std::string bom = "\xEF\xBB\xBF";
// Written out instead of taken from title_row(), so a renamed or moved column fails the tests.
// Counted from 0, the columns give the indexes used below, such as 2 for the number and 8 for the
// reason.
const std::string title =
    "開始日時,終了日時,電話番号,判定,内線,SIP,SIP受信時間(秒),切断,理由,音声,接続秒数,認識テキスト\r\n";

// No field here needs quotes or an apostrophe, so the expected row is just the fields joined by
// commas.
CheckResult sample(const std::string& number = "0312345678")
{
    CheckResult result;
    result.datetime = "2024-05-01 10:00:00";
    result.end_datetime = "2024-05-01 10:00:09";
    result.number = number;
    result.status = "無効番号";
    result.sip_code = 183;
    result.reason = "ガイダンス検知";
    result.extension = "101";
    result.duration = 0.0;
    result.voice = "未使用番号ワードにヒット";
    result.disconnect = "自分から切断";
    result.sip_times = SipTimes{{183, 0.532}};
    result.text = "おかけになった電話番号は現在使われておりません";
    return result;
}

// The fields of sample() as the file holds them, in column order.
std::array<std::string, 12> sample_fields()
{
    return {"2024-05-01 10:00:00", "2024-05-01 10:00:09", "0312345678", "無効番号", "101", "183", "{183: 0.532}",
            "自分から切断", "ガイダンス検知", "未使用番号ワードにヒット", "0.0",
            "おかけになった電話番号は現在使われておりません"};
}

// Joins the fields as they are, so one that needs quotes must come in already quoted. A comma is
// added only once the row holds text, so the first field must not be empty; later ones may be.
std::string row_of(const std::array<std::string, 12>& fields)
{
    std::string row;
    for (const auto& field : fields)
        row += (row.empty() ? "" : ",") + field;
    return row + "\r\n";
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        ++count;
    return count;
}

} // namespace

TEST(ResultManager, FirstRunWritesMarkAndTitleAndLaterRunsAppendWithoutSecondTitle)
{
    TempWorkDir dir;
    ResultManager first;
    EXPECT_EQ(first.filename, fs::path("result.csv"));
    EXPECT_FALSE(fs::exists("result.csv")); // creation alone touches nothing

    testing::internal::CaptureStdout();
    first.create();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(TempWorkDir::read_file("result.csv"), bom + title);

    first.add(sample("0311111111"));
    first.add(sample("0322222222"));
    std::string after_first = TempWorkDir::read_file("result.csv");
    EXPECT_EQ(after_first, bom + title + ResultManager::render_row(sample("0311111111")) +
                               ResultManager::render_row(sample("0322222222")));

    // Stop and Start, or a restart of the program: the file is taken over as it is.
    ResultManager second;
    // The first manager is still alive, so both must be able to use the file side by side.
    testing::internal::CaptureStdout();
    second.create();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ResultManager] ➔ 前回の結果ファイルを引き継ぎ、お尻へ追記（アペンド）します。\n");
    EXPECT_EQ(TempWorkDir::read_file("result.csv"), after_first);

    second.add(sample("0333333333"));
    std::string file = TempWorkDir::read_file("result.csv");
    EXPECT_EQ(file, after_first + ResultManager::render_row(sample("0333333333")));
    EXPECT_EQ(occurrences(file, bom), 1u);
    EXPECT_EQ(occurrences(file, title), 1u);
}

TEST(ResultManager, EmptyOrMissingFileStartsAnew)
{
    TempWorkDir dir;
    ResultManager results;

    // A 0-byte file (an import that could only empty it) gets the mark and the title.
    TempWorkDir::write_file("result.csv", "");
    // The file exists but holds nothing to take over, so the takeover message must not appear.
    testing::internal::CaptureStdout();
    results.create();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(TempWorkDir::read_file("result.csv"), bom + title);

    // Deleted by hand during the run: the mark and the row, no title.
    fs::remove("result.csv");
    // create() has already run on this object, so the mark cannot depend on what was true then:
    // add() has to go by the file as it is now.
    results.add(sample());
    EXPECT_EQ(TempWorkDir::read_file("result.csv"), bom + row_of(sample_fields()));

    // Emptied during the run: the same.
    TempWorkDir::write_file("result.csv", "");
    results.add(sample());
    EXPECT_EQ(TempWorkDir::read_file("result.csv"), bom + row_of(sample_fields()));
}

TEST(ResultManager, RowStartsOnItsOwnLineAfterAFileThatLostItsLastLineEnd)
{
    TempWorkDir dir;
    ResultManager results;
    const std::string row = row_of(sample_fields());
    struct Case {
        std::string before;
        std::string after;
    };
    // The last byte decides: the cut row ends in f, so CR LF goes in before the new row. The mark
    // does not end in a line end either, but a CR LF after it would leave an empty first line.
    const std::vector<Case> cases = {
        {bom + title + "2024-05-01,cut off", bom + title + "2024-05-01,cut off\r\n" + row},
        {bom, bom + row},                     // only the mark: the row is the first line
        {bom + title, bom + title + row},     // a proper file is left as it is
        {"x\r", "x\r" + row},                 // a line end of its own kind still ends the line
    };
    for (const auto& c : cases) {
        TempWorkDir::write_file("result.csv", c.before);
        results.add(sample());
        EXPECT_EQ(TempWorkDir::read_file("result.csv"), c.after) << c.before;
    }
}

// A killed run may leave its last row unfinished; the next run cuts it away
// (that number is checked again) but keeps whatever else ends the file.
TEST(ResultManager, NextRunCutsTheRowAKilledRunLeftUnfinished)
{
    TempWorkDir dir;
    CheckResult multiline = sample("0399999999");
    multiline.reason = "Call failed: 503\nService \"Unavailable\"";
    const std::string whole = bom + title + row_of(sample_fields()) + ResultManager::render_row(multiline);
    const std::string next = ResultManager::render_row(multiline);
    // The reason is the first quoted field of the row, so this is where it opens.
    const std::size_t open_quote = next.find('"');
    struct Case {
        const char* name;
        std::string tail;
        bool cut;
    };
    // The start time and its comma take 20 characters, so a cut at 30 falls in the end time, and 5
    // characters from the quote on leave "Call. The tail cut after the LF ends in a line end and
    // is still unfinished, because its quote is open; the last byte alone cannot tell. A row that
    // lacks only its CR LF has all its fields and stays. The memo has an open quote too, but does
    // not begin like a row.
    const std::vector<Case> cases = {
        {"cut in a plain field", next.substr(0, 30), true},
        {"cut in the start time", next.substr(0, 7), true},
        {"cut inside a quoted field", next.substr(0, open_quote + 5), true},
        {"cut after the line end inside a quoted field", next.substr(0, next.find('\n') + 1), true},
        {"a whole row without its line end", next.substr(0, next.size() - 2), false},
        {"text of the operator's own", "memo: call back \"later", false},
    };
    for (const auto& c : cases) {
        TempWorkDir::write_file("result.csv", whole + c.tail);
        ResultManager results;
        results.create();
        EXPECT_EQ(TempWorkDir::read_file("result.csv"), c.cut ? whole : whole + c.tail) << c.name;
    }
    // After the cut the file reads as whole rows again.
    TempWorkDir::write_file("result.csv", whole + next.substr(0, open_quote + 5));
    ResultManager results;
    results.create();
    results.add(sample("0311111111"));
    // The mark is taken off first so that it does not stick to the first title. Splitting at line
    // breaks would not do, as the reason holds one itself.
    const auto rows = CsvManager::parse_rows(TempWorkDir::read_file("result.csv").substr(bom.size()));
    // Title, sample, the two-line row and the added one. A wrong count ends the test before rows
    // are indexed.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2][8], multiline.reason);
    EXPECT_EQ(rows[3][2], "0311111111");
}

TEST(ResultManager, FieldsAreQuotedOnlyWhenNeededAndFormulasAreDisarmed)
{
    struct Case {
        std::string value;
        std::string field;
    };
    // The apostrophe goes in first and quoting looks at the outcome: CR and =1 get the apostrophe,
    // then quotes because of the CR, while the same with a tab needs none. A leading plus or minus
    // is spared when a number or dial code follows: +81*67# stays, but a lone + and -1. with no
    // digit after the dot are disarmed. An equals sign behind a space is left alone.
    const std::vector<Case> cases = {
        {"", ""},
        {"応答あり（稼働中）", "応答あり（稼働中）"},
        {"a b;c", "a b;c"},
        {"Connection refused, port 5060", "\"Connection refused, port 5060\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line\r\nnext", "\"line\r\nnext\""},
        {"cr\ronly", "\"cr\ronly\""},
        {"lf\nonly", "\"lf\nonly\""},
        // Numbers and codes keep their sign.
        {"+81312345678", "+81312345678"},
        {"-1", "-1"},
        // Formula starts get an apostrophe, before quoting decides.
        {"=1+1", "'=1+1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"a=b", "a=b"},
        {" =1", " =1"},
        // The rest of what a spreadsheet runs; a number keeps its sign.
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"+", "'+"},
        {"-0.35", "-0.35"},
        {"+81*67#", "+81*67#"},
        {"-1.", "'-1."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultManager::field_text(c.value), c.field) << c.value;
}

TEST(ResultManager, RowRendersEveryFieldInColumnOrder)
{
    EXPECT_EQ(ResultManager::title_row(), title);
    EXPECT_EQ(ResultManager::render_row(sample()), row_of(sample_fields()));

    struct Case {
        const char* name;
        std::function<void(CheckResult&)> change;
        std::size_t column;
        std::string field;
    };
    // An absent time list gives an empty field, an empty one gives {}. Two entries bring in a
    // comma and with it the quotes, and they keep the order given, 183 before 180, instead of
    // being sorted. Whole seconds keep their decimal, 12.0 and not 12. An absent and an empty
    // voice look the same in the file.
    const std::vector<Case> cases = {
        {"sip_code empty", [](CheckResult& r) { r.sip_code = {}; }, 5, ""},
        {"sip_code 486", [](CheckResult& r) { r.sip_code = 486; }, 5, "486"},
        {"sip_code None", [](CheckResult& r) { r.sip_code = std::string("None"); }, 5, "None"},
        {"duration 0.0", [](CheckResult& r) { r.duration = 0.0; }, 10, "0.0"},
        {"duration 5.6", [](CheckResult& r) { r.duration = 5.6; }, 10, "5.6"},
        {"duration 12.0", [](CheckResult& r) { r.duration = 12.0; }, 10, "12.0"},
        {"sip_times absent", [](CheckResult& r) { r.sip_times.reset(); }, 6, ""},
        {"sip_times empty", [](CheckResult& r) { r.sip_times = SipTimes{}; }, 6, "{}"},
        {"sip_times one", [](CheckResult& r) { r.sip_times = SipTimes{{183, 0.532}}; }, 6, "{183: 0.532}"},
        {"sip_times two", [](CheckResult& r) { r.sip_times = SipTimes{{180, 0.532}, {200, 4.1}}; }, 6,
         "\"{180: 0.532, 200: 4.1}\""},
        {"sip_times in reading order", [](CheckResult& r) { r.sip_times = SipTimes{{183, 1.0}, {180, 0.25}}; }, 6,
         "\"{183: 1.0, 180: 0.25}\""},
        {"voice absent", [](CheckResult& r) { r.voice.reset(); }, 9, ""},
        {"voice empty", [](CheckResult& r) { r.voice = ""; }, 9, ""},
        {"disconnect absent", [](CheckResult& r) { r.disconnect.reset(); }, 7, ""},
        {"text absent", [](CheckResult& r) { r.text.reset(); }, 11, ""},
        {"end_datetime empty", [](CheckResult& r) { r.end_datetime.clear(); }, 1, ""},
        {"extension empty", [](CheckResult& r) { r.extension.clear(); }, 4, ""},
        {"reason with comma and quote", [](CheckResult& r) { r.reason = "bad \"server\", no port"; }, 8,
         "\"bad \"\"server\"\", no port\""},
        {"number as formula", [](CheckResult& r) { r.number = "=cmd|'/C calc'!A0"; }, 2, "'=cmd|'/C calc'!A0"},
        {"transcript as mention", [](CheckResult& r) { r.text = "@はい"; }, 11, "'@はい"},
    };
    for (const auto& c : cases) {
        CheckResult result = sample();
        c.change(result);
        // The other fields stay as in the sample, so a change that spills into another column
        // fails too.
        auto fields = sample_fields();
        fields[c.column] = c.field;
        EXPECT_EQ(ResultManager::render_row(result), row_of(fields)) << c.name;
    }
}

TEST(ResultManager, RowsFromManyWorkersStayWholeAndApart)
{
    TempWorkDir dir;
    ResultManager results;
    // No create(): the file is missing, as after a deletion during the run, so
    // the workers also race to start it; exactly one of them writes the mark.

    // Rows longer than a stdio buffer, so a row written in pieces would show.
    const std::string transcript(5000, 'x');
    // i stays below 1000, so each row gets its own number: worker 5, row 39 gives 035039. The
    // reason forces quoting, but neither it nor the transcript holds a CR LF, which the splitting
    // below relies on.
    auto make = [&transcript](int t, int i) {
        CheckResult r = sample("03" + std::to_string(t * 1000 + i));
        r.reason = "line " + std::to_string(t) + ", \"try\" " + std::to_string(i);
        r.text = transcript;
        return r;
    };
    std::vector<std::string> expected;
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 40; ++i)
            expected.push_back(ResultManager::render_row(make(t, i)));

    std::vector<std::thread> workers;
    // t is captured by value because the loop goes on changing it; results and make outlive the
    // threads, which are joined below.
    for (int t = 0; t < 6; ++t)
        workers.emplace_back([&results, &make, t] {
            for (int i = 0; i < 40; ++i)
                results.add(make(t, i));
        });
    for (auto& worker : workers)
        worker.join();

    std::string file = TempWorkDir::read_file("result.csv");
    ASSERT_TRUE(file.starts_with(bom));
    EXPECT_EQ(occurrences(file, bom), 1u);
    std::vector<std::string> rows;
    for (std::size_t pos = bom.size(); pos < file.size();) {
        std::size_t end = file.find("\r\n", pos);
        // Without this stop, npos + 2 would wrap round to 1 and the loop would never end.
        ASSERT_NE(end, std::string::npos);
        rows.push_back(file.substr(pos, end + 2 - pos));
        pos = end + 2;
    }
    // The workers write in no fixed order, so both lists of 240 rows are sorted; a lost, doubled
    // or torn row still makes them differ.
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows.size(), expected.size());
    EXPECT_TRUE(rows == expected); // rows of 5 kB: no dump of them on failure
}

TEST(ResultManager, FileThatCannotBeWrittenFailsWithItsName)
{
    TempWorkDir dir;
    ResultManager results;
    fs::create_directory("result.csv"); // refused even to root, unlike a read-only file

    // Caught by hand instead of with EXPECT_THROW, since the path inside the exception is checked
    // as well.
    try {
        results.create();
        ADD_FAILURE() << "create() accepted a directory";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), fs::path("result.csv"));
    }
    try {
        results.add(sample());
        ADD_FAILURE() << "add() accepted a directory";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("result.csv"), std::string::npos) << e.what();
    }
}

#ifndef _WIN32
TEST(ResultManager, RowCutShortByAFullDiskIsTakenBack)
{
    TempWorkDir dir;
    ResultManager results;
    results.create();
    results.add(sample("0311111111"));
    const std::string before = TempWorkDir::read_file("result.csv");

    // A file size limit stands in for a full disk: the write stops part-way.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
    // write fail with an error instead.
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // Room for ten bytes more than the file holds: 2024-05-01 of the new row fits, the rest is
    // refused. Only the soft limit is lowered, so it can be raised again without special rights.
    tight.rlim_cur = before.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    bool threw = false;
    try {
        results.add(sample("0322222222"));
    } catch (const std::system_error& e) {
        threw = true;
        EXPECT_NE(std::string(e.what()).find("result.csv"), std::string::npos) << e.what();
    }
    // The limit holds for every file this process writes, so it is lifted before the next row is
    // added.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_TRUE(threw);
    // The ten bytes that fitted must be gone again, or the next row would follow a fragment.
    EXPECT_EQ(TempWorkDir::read_file("result.csv"), before);
    results.add(sample("0333333333"));
    EXPECT_EQ(TempWorkDir::read_file("result.csv"), before + ResultManager::render_row(sample("0333333333")));
}
#endif
