#include "data/csv_manager.h"
#include "engine/campaign/number_column.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct ColumnCase {
    const char* list;
    std::optional<NumberColumn> found;   // nothing: asked for, or refused
    std::vector<int> candidates;         // when not found
    std::vector<std::string> numbers;    // what the found column gives
};

// Lists as operators keep them: which column holds the numbers, whether
// the first line is a title, and never a list of names taken as numbers.
TEST(NumberColumnTest, FindsTheNumberColumnByTitleOrContent)
{
    const ColumnCase cases[] = {
        // One column, with or without a title.
        {"電話番号\n0312345678\n0312345679\n", NumberColumn{0, true}, {}, {"0312345678", "0312345679"}},
        {"0312345678\n0312345679\n", NumberColumn{0, false}, {}, {"0312345678", "0312345679"}},
        // A first line holding a number and a name is a customer, not a title.
        {"0312345678,山田\n0312345679,佐藤\n", NumberColumn{0, false}, {}, {"0312345678", "0312345679"}},
        // Full-width digits and a hyphenated, bracketed number are numbers.
        {"０３１２３４５６７８\n03-1234-5679\n", NumberColumn{0, false}, {}, {"０３１２３４５６７８", "03-1234-5679"}},
        {"+81 (3) 1234-5678\n", NumberColumn{0, false}, {}, {"+81 (3) 1234-5678"}},
        // The title decides, in whatever column and spelling.
        {"会社名,電話番号\n山田商店,0312345678\n佐藤工務店,0312345679\n", NumberColumn{1, true}, {}, {"0312345678", "0312345679"}},
        {"会社名,担当,TEL\nA社,山田,03-1111-2222\n", NumberColumn{2, true}, {}, {"03-1111-2222"}},
        {"名前,ｔｅｌ\n山田,0311112222\n", NumberColumn{1, true}, {}, {"0311112222"}},
        {"氏名,携帯\n山田,090-1111-2222\n", NumberColumn{1, true}, {}, {"090-1111-2222"}},
        {"氏名,番号\n山田,0311112222\n", NumberColumn{1, true}, {}, {"0311112222"}},
        // A strong title wins over a weak one; a title over no numbers does not count.
        {"顧客番号,電話\nA-1,0311112222\n", NumberColumn{1, true}, {}, {"0311112222"}},
        {"電話番号,会社名,連絡用\nなし,山田,0311112222\n", std::nullopt, {2}, {}},
        // No title, the first column is names: ask, offering the number column.
        {"山田商店,0312345678\n佐藤工務店,0312345679\n", std::nullopt, {1}, {}},
        // Names only: nothing to offer, the import refuses.
        {"山田\n佐藤\n", std::nullopt, {}, {}},
        {"会社名,担当\n山田商店,山田\n", std::nullopt, {}, {}},
        // Most of the first column numbers: a memo among them stays an entry (an ERROR row later).
        {"0312345678\nメモ\n0312345679\n", NumberColumn{0, false}, {}, {"0312345678", "メモ", "0312345679"}},
        // A blank first line is no title.
        {"\n0312345678\n", NumberColumn{0, false}, {}, {"0312345678"}},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.list);
        const auto rows = CsvManager::parse_rows(c.list);
        const ColumnSearch search = find_number_column(rows);
        EXPECT_EQ(search.found, c.found);
        if (search.found) {
            EXPECT_EQ(numbers_in_column(rows, *search.found), c.numbers);
            continue;
        }
        std::vector<int> offered;
        for (const ColumnCandidate& candidate : search.candidates)
            offered.push_back(candidate.column);
        EXPECT_EQ(offered, c.candidates);
    }
}

TEST(NumberColumnTest, ACandidateNamesItsColumnFromOne)
{
    const auto rows = CsvManager::parse_rows("会社,連絡用\n山田商店,03-1234-5678\nB社,0312345679\n");
    const ColumnSearch search = find_number_column(rows);
    ASSERT_EQ(search.candidates.size(), 1u);
    EXPECT_EQ(search.candidates[0].label(), "2列目「連絡用」（例: 03-1234-5678、2件）");
    // The chosen column's first line is a title when it holds no number there.
    EXPECT_EQ(layout_with_column(rows, 1), (NumberColumn{1, true}));
    EXPECT_EQ(layout_with_column(CsvManager::parse_rows("山田,0312345678\n"), 1), (NumberColumn{1, false}));
}

} // namespace
