#include "support/temp_work_dir.h"

#include "data/list_source.h"
#include "data/result_manager.h"
#include "data/utf8_text.h"
#include "engine/campaign/list_export.h"
#include "engine/campaign/list_import.h"
#include "platform/text_decoding.h"
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kResults = std::string(utf8_bom) + ResultManager::title_row() +
    "2026-03-02 10:00:00,2026-03-02 10:00:20,0311110001,NO_ANSWER,201,,,,タイムアウト,,0.0,\r\n"
    "2026-03-02 10:00:05,2026-03-02 10:00:30,0311110002,話し中,201,486,,,\"486, 話し中\",,0.0,\r\n"
    // The recheck's row: the latest of 0311110001.
    "2026-03-02 11:00:00,2026-03-02 11:00:09,0311110001,無効番号,201,404,,,404 無効番号,,0.0,\r\n";

ListImport imported(const std::string& bytes)
{
    TempWorkDir::write_file("list.csv", bytes);
    return import_number_list("list.csv", [](const std::string&) {});
}

// The list a spreadsheet program saved in Shift_JIS, three columns, the
// numbers in the second: it comes back as it was, in CP932, each row with
// its number's latest verdict, a row not yet checked with empty fields.
TEST(ListExportTest, WritesTheListAsItWasWithTheLatestVerdictInItsOwnEncoding)
{
    TempWorkDir dir;
    const std::string list = "会社名,電話番号,担当\r\n山田商店,03-1111-0001,山田\r\n\"佐藤,工務店\",03-1111-0002,佐藤\r\n"
                             "\r\n鈴木,0311110003,鈴木\r\n";
    const std::string cp932 = utf8_to_cp932(list);
    ASSERT_EQ(cp932.substr(0, 2), "\x89\xEF");   // 会
    const ListImport import = imported(cp932);
    ASSERT_EQ(import.outcome, ListImport::Outcome::loaded) << import.error;
    EXPECT_EQ(import.numbers, (std::vector<std::string>{"03-1111-0001", "03-1111-0002", "0311110003"}));
    EXPECT_EQ(TempWorkDir::read_file("resume_backup.csv"), "03-1111-0001\n03-1111-0002\n0311110003\n");
    TempWorkDir::write_file("result.csv", kResults);

    EXPECT_EQ(export_list_with_results_file("out.csv"), 3);
    const std::string out = TempWorkDir::read_file("out.csv");
    ASSERT_FALSE(first_invalid_utf8(out) == std::nullopt) << "stays CP932";
    EXPECT_EQ(cp932_to_utf8(out).value_or("?"),
              "会社名,電話番号,担当,判定,理由,日時\r\n"
              "山田商店,03-1111-0001,山田,無効番号,404 無効番号,2026-03-02 11:00:00\r\n"
              "\"佐藤,工務店\",03-1111-0002,佐藤,話し中,\"486, 話し中\",2026-03-02 10:00:05\r\n"
              "\r\n"
              "鈴木,0311110003,鈴木,,,\r\n");

    // Dead numbers only, for deletion; then two verdicts.
    EXPECT_EQ(export_list_with_results_file("dead.csv", {"無効番号"}), 1);
    EXPECT_EQ(cp932_to_utf8(TempWorkDir::read_file("dead.csv")).value_or("?"),
              "会社名,電話番号,担当,判定,理由,日時\r\n"
              "山田商店,03-1111-0001,山田,無効番号,404 無効番号,2026-03-02 11:00:00\r\n");
    EXPECT_EQ(export_list_with_results_file("two.csv", {"無効番号", "話し中"}), 2);
}

TEST(ListExportTest, AUtf8ListKeepsItsMarkAndAFirstLineNumberIsACustomer)
{
    TempWorkDir dir;
    const ListImport import = imported(std::string(utf8_bom) + "0311110001,山田\n0311110002,佐藤");
    ASSERT_EQ(import.outcome, ListImport::Outcome::loaded) << import.error;
    EXPECT_EQ(import.numbers.size(), 2u);
    TempWorkDir::write_file("result.csv", kResults);
    EXPECT_EQ(export_list_with_results_file("out.csv"), 2);
    EXPECT_EQ(TempWorkDir::read_file("out.csv"), std::string(utf8_bom) +
                                                     "0311110001,山田,無効番号,404 無効番号,2026-03-02 11:00:00\n"
                                                     "0311110002,佐藤,話し中,\"486, 話し中\",2026-03-02 10:00:05");
}

TEST(ListExportTest, RefusesWithoutAnImportedListAndLeavesNoHalfFile)
{
    TempWorkDir dir;
    EXPECT_THROW(export_list_with_results_file("out.csv"), ListExportError);
    EXPECT_FALSE(std::filesystem::exists("out.csv"));
    // Names only never become a list.
    const ListImport names = imported("山田\n佐藤\n");
    EXPECT_EQ(names.outcome, ListImport::Outcome::unreadable);
    EXPECT_NE(names.error.find("電話番号が1件もありません"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(list_source_path()));
    // Names first, numbers second, nobody to ask: the import names the columns.
    const ListImport asked = imported("山田商店,0312345678\n佐藤工務店,0312345679\n");
    EXPECT_EQ(asked.outcome, ListImport::Outcome::needs_column);
    EXPECT_NE(asked.error.find("2列目"), std::string::npos) << asked.error;
    const ListImport chosen = import_number_list("list.csv", [](const std::string&) {}, {}, 1);
    EXPECT_EQ(chosen.numbers, (std::vector<std::string>{"0312345678", "0312345679"}));
}

} // namespace
