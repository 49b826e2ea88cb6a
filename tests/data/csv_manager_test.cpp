/*
 * Checks how the bytes of a list file become phone numbers: decoding as UTF-8 or CP932, splitting
 * rows and quoted fields, trimming the first field. The loading tests write exact bytes to a file,
 * pass its name to load() and compare the list or the exception that comes back. The title check
 * and the trimming are also called directly, without a file. The loading tests use relative names,
 * so the TempWorkDir has to exist before a file is written.
 */
#include "data/csv_manager.h"
#include "data/utf8_text.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

using Numbers = std::vector<std::string>;

TEST(CsvManager, LoadYieldsTheTrimmedFirstColumn)
{
    struct Case {
        const char* name;
        std::string bytes;
        Numbers numbers;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: \xBF and
    // 0311 written together would be one escape too large for a char.
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"mark only", "\xEF\xBB\xBF", {}},
        {"LF", "0311111111\n0322222222\n", {"0311111111", "0322222222"}},
        {"CR LF", "0311111111\r\n0322222222\r\n", {"0311111111", "0322222222"}},
        {"CR", "0311111111\r0322222222\r", {"0311111111", "0322222222"}},
        {"mixed, no last line end", "031\r\n032\r033\n034", {"031", "032", "033", "034"}},
        {"mark dropped", "\xEF\xBB\xBF" "0311111111\r\n0322222222", {"0311111111", "0322222222"}},
        {"title comes back", "電話番号,名前\n0311111111,山田\n", {"電話番号", "0311111111"}},
        {"blank, commas only, blank first field", "\n,,,\n   ,x\n\r\n031\n\t,\n", {"031"}},
        {"white space after a comma starts the next field", ", 031\n", {}},
        {"quoted comma", "\"03,1111\",x\n", {"03,1111"}},
        {"doubled quote", "\"03\"\"1\"\n", {"03\"1"}},
        {"quoted line breaks belong to the field", "\"03\n11\",x\r\n\"04\r\n22\"\n05", {"03\n11", "04\r\n22", "05"}},
        {"quoted empty or blank skipped", "\"\"\n\" \xE3\x80\x80\"\n,\"x\"\n", {}},
        {"trimmed, hyphens and inner spaces kept, second field ignored", "  03-1111-2222  ,foo, bar\n",
         {"03-1111-2222"}},
        {"Unicode white space trimmed", "\xE3\x80\x80\t03 1111\xC2\xA0\xE2\x80\x83,x\n", {"03 1111"}},
        {"quoted padding trimmed", "\"\r\n 0311 \r\n\"\n", {"0311"}},
        {"zero-width space is no white space", "\xE2\x80\x8B" "031\n", {"\xE2\x80\x8B" "031"}},
        {"duplicates stay", "031\n031\n", {"031", "031"}},
        {"quote inside an unquoted field", "03\"11\n", {"03\"11"}},
        {"text after the closing quote", "\"03\"11,x\n", {"0311"}},
        {"comma at the very end", "031,", {"031"}},
        {"parentheses and plus stay", "+81 (3) 1111-2222\n", {"+81 (3) 1111-2222"}},
        // 電話番号 / ０３１ as a spreadsheet program on Japanese Windows saves them.
        {"CP932", "\x93\x64\x98\x62\x94\xD4\x8D\x86\r\n\x82\x4F\x82\x52\x82\x50\r\n", {"電話番号", "０３１"}},
    };
    // One reader loads all the files in turn, so numbers kept from an earlier file would show up
    // in the next case.
    CsvManager reader;
    for (const auto& c : cases) {
        TempWorkDir dir;
        TempWorkDir::write_file("list.csv", c.bytes);
        EXPECT_EQ(reader.load("list.csv"), c.numbers) << c.name;
        EXPECT_EQ(TempWorkDir::read_file("list.csv"), c.bytes) << c.name; // read, never changed
    }
}

TEST(CsvManager, BadFilesFailWithoutAPartialList)
{
    enum class Kind { utf8, format };
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;
        std::string message_part;
    };
    const std::vector<Case> cases = {
        {"neither UTF-8 nor CP932", "031\n032\n03\xFF\n", Kind::utf8, "3行目"},
        {"a pair CP932 lacks", "031\n03\x85\x40\n", Kind::utf8, "0x85"},
        {"marked as UTF-8 but is not", "\xEF\xBB\xBF" "03\xC0\xAF\n", Kind::utf8, "0xC0"},
        {"a picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), Kind::utf8, "文字のファイルではありません"},
        {"quote never closed", "031\n\"032\n033\n034\n", Kind::format, "2行目"},
    };
    CsvManager reader;
    for (const auto& c : cases) {
        TempWorkDir dir;
        TempWorkDir::write_file("list.csv", c.bytes);
        try {
            auto numbers = reader.load("list.csv");
            // Returning at all is the failure, since the rows before the bad spot must not pass
            // for the whole list.
            ADD_FAILURE() << c.name << ": read " << numbers.size() << " numbers";
        } catch (const Utf8Error& e) {
            // Both handlers compare the kind, so a quoting error reported as an encoding error, or
            // the reverse, fails the case.
            EXPECT_EQ(c.kind, Kind::utf8) << c.name;
            EXPECT_NE(std::string(e.what()).find("list.csv"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        } catch (const CsvManager::FormatError& e) {
            EXPECT_EQ(c.kind, Kind::format) << c.name;
            EXPECT_NE(std::string(e.what()).find("list.csv"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

TEST(CsvManager, FileThatCannotBeReadFails)
{
    TempWorkDir dir;
    CsvManager reader;
    EXPECT_THROW(reader.load("missing.csv"), std::system_error);
    fs::create_directory("folder.csv");
    // Some systems open a folder like a file and refuse only the read, so checking the open alone
    // would not be enough.
    EXPECT_THROW(reader.load("folder.csv"), std::system_error);
}

TEST(CsvManager, TitleLineIsTextThatNoNumberHolds)
{
    struct Case {
        std::string line;
        bool title;
    };
    // The whole line is judged, not its first field: 0311111111,山田 is a title because of the name,
    // while two numbers with a comma between them are not. Only ASCII digits count as digits here,
    // so full-width ones make a title.
    const std::vector<Case> cases = {
        {"電話番号", true},
        {"tel", true},
        {"0311111111,山田", true},
        {"\xEF\xBC\x90\xEF\xBC\x93\xEF\xBC\x91", true}, // full-width digits
        {"03.1111.2222", true},
        {"03-1111-2222", false},
        {"+81 (3) 1111 2222", false},
        {"0311111111,0322222222", false},
        {"03\t1111\xE3\x80\x80" "2222", false},
        {"", false},
        {"  \xE3\x80\x80\t", false},
        {",,,", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvManager::is_title_line(c.line), c.title) << c.line;
}

TEST(Utf8Text, TrimsEveryUnicodeWhiteSpaceAndNothingElse)
{
    const std::vector<std::string> spaces = {
        "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    // Two spaces in front and one behind show that trimming repeats, and the space inside must
    // survive. PrintToString makes the invisible bytes readable in a failure message.
    for (const auto& space : spaces)
        EXPECT_EQ(trim_unicode_space(space + space + "03 1" + space), "03 1") << testing::PrintToString(space);

    // Zero-width space, byte-order mark, word joiner, information separator.
    const std::vector<std::string> kept = {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE2\x81\xA0", "\x1C"};
    for (const auto& other : kept)
        EXPECT_EQ(trim_unicode_space(other + "03" + other), other + "03" + other) << testing::PrintToString(other);
    EXPECT_EQ(trim_unicode_space("電話"), "電話");
    EXPECT_EQ(trim_unicode_space("\xE3\x80\x80"), "");
}
