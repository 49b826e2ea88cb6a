#include "engine/check/check_log.h"
#include "engine/check/phone_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

// What is dialled for an entry of a list, and which entries are never dialled.
TEST(PhoneNumber, EntriesAreDialledNormalisedOrNotAtAll)
{
    struct Case {
        const char* entry;
        std::optional<std::string> dialled;   // nothing: an ERROR row, no call
    };
    const Case cases[] = {
        {"0312345678", "0312345678"},
        {"03-1234-5678", "0312345678"},
        {"０３３３３３０００３", "0333330003"},
        {"(03)33330023", "0333330023"},
        {"（０３）３３３３－００２３", "0333330023"},
        {"03.3333.0023", "0333330023"},
        {"03\u30003333 0023", "0333330023"},
        {"03‐3333―0023ー1–2—3−4", "03333300231234"},
        {"+81-3-1234-5678", "+81312345678"},
        {"＋８１ ３ １２３４ ５６７８", "+81312345678"},
        {"'0312345678'", "0312345678"},
        {"*86#0312", "*86#0312"},
        {"・来週の予定を確認すること", std::nullopt},
        {"電話番号", std::nullopt},
        {"03-1234-5678 山田", std::nullopt},
        {"０３１２ｱｲｳ", std::nullopt},
        {"TEL 0312345678", std::nullopt},
        {"ｔｅｌ０３", std::nullopt},
        {"03+1234", std::nullopt},
        {"03/1234", std::nullopt},
        {"---", std::nullopt},
        {"", std::nullopt},
        {"0312-3456-7890-1234-5678", "03123456789012345678"},   // 20 digits: still a number
        {"031234567890123456789", std::nullopt},                 // 21: more than any plan dials
        {"*#*#*#*#*#*#*#*#*#*#*#*#*#0", std::nullopt},            // signs without end
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialable_number(c.entry), c.dialled) << c.entry;
}

// What a number checked directly (not an entry of a list) is dialled as.
TEST(PhoneNumber, NormalisationDropsSeparatorsAndQuotesOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"03-1234-5678", "0312345678"},
        {"'0312345678'", "0312345678"},
        {"\"0312345678\"", "0312345678"},
        {"  03 1234 5678\t", "0312345678"},
        {"03ー1234―5678‐9", "0312345678" "9"},
        {"(03)1234-5678", "0312345678"},
        {"\u3000０３１２\u3000", "0312"},
        {"+81-3-1234-5678", "+81312345678"},
        {"03–1234", "031234"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(normalize_phone_number(in), out) << in;
}

TEST(PhoneNumber, AnEntryThatIsNoNumberGetsAnErrorRowAsWritten)
{
    const CheckResult row = not_a_phone_number_result("・来週の予定を確認すること");
    EXPECT_EQ(row.number, "・来週の予定を確認すること");
    EXPECT_EQ(row.status, "ERROR");
    EXPECT_EQ(row.reason, "電話番号ではありません");
    EXPECT_FALSE(row.datetime.empty());
    EXPECT_EQ(row.end_datetime, row.datetime);
}

// However long an entry is, its row's cell and the log show a readable part.
TEST(PhoneNumber, AnEntryTooLongForANumberIsCutToAReadableLength)
{
    const std::string digits(5 << 20, '9');
    EXPECT_EQ(dialable_number(digits), std::nullopt);
    const CheckResult row = not_a_phone_number_result(digits);
    EXPECT_EQ(row.number, std::string(kReadableEntry, '9') + "…");
    EXPECT_EQ(row.reason, "電話番号ではありません");
    const std::string kana = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわ";
    EXPECT_EQ(readable_entry(kana), kana.substr(0, kReadableEntry * 3) + "…") << "cut between characters";
    EXPECT_EQ(readable_entry("0312345678"), "0312345678");
    EXPECT_LT(check_started_line(digits).size(), 200u);
    EXPECT_LT(no_verdict_line(digits, "SIP未登録").size(), 200u);
}
