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
    // One foreign character refuses the whole entry; it is not dropped to save the digits around
    // it. A plus sign counts only in front: "+81-3-1234-5678" keeps it, "03+1234" is refused.
    // Separators alone leave nothing to dial.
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
    // With no call placed, the row still carries a time, and its start and end are the same.
    EXPECT_FALSE(row.datetime.empty());
    EXPECT_EQ(row.end_datetime, row.datetime);
}
