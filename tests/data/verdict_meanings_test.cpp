/*
 * Holds the verdict explanations in the code against the table in README.md, so that neither
 * changes alone. The table is parsed into a map from verdict to explanation, and each entry of the
 * code's list is looked up in it. The list must also follow the reading order of the verdict
 * names.
 */
#include "data/verdict_meanings.h"
#include "data/verdict_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

// The first two cells of each row of README.md's verdict table.
std::map<std::string, std::string> readme_table()
{
    // If the file cannot be opened the map stays empty, and the size check in the test reports it.
    std::ifstream file(BRENVIK_README, std::ios::binary);
    std::map<std::string, std::string> rows;
    std::string line;
    bool in_table = false;
    while (std::getline(file, line)) {
        if (line.rfind("| 判定 | 画面の説明 |", 0) == 0) {
            in_table = true;
            continue;
        }
        if (!in_table || line.rfind("|---", 0) == 0)
            continue;
        if (line.rfind("| ", 0) != 0)
            break;
        // For "| ERROR | x | y |" first is 7 and second 11, which gives "ERROR" and "x". A row
        // needs a third cell, since the closing bar has no blank after it to match.
        const auto first = line.find(" | ", 2);
        const auto second = line.find(" | ", first + 3);
        if (first == std::string::npos || second == std::string::npos)
            break;
        rows[line.substr(2, first - 2)] = line.substr(first + 3, second - first - 3);
    }
    return rows;
}

} // namespace

TEST(VerdictMeanings, EveryVerdictHasOneAndTheReadmeSaysTheSame)
{
    ASSERT_EQ(kVerdictMeanings.size(), verdict_name::in_reading_order.size());
    for (std::size_t i = 0; i < kVerdictMeanings.size(); ++i) {
        EXPECT_EQ(kVerdictMeanings[i].verdict, verdict_name::in_reading_order[i]);
        EXPECT_FALSE(kVerdictMeanings[i].meaning.empty());
    }
    const auto readme = readme_table();
    // Equal sizes plus a hit for each verdict leave no room for extra rows in the README.
    ASSERT_EQ(readme.size(), kVerdictMeanings.size()) << "README.md's verdict table has another set of rows";
    for (const VerdictMeaning& m : kVerdictMeanings) {
        auto row = readme.find(std::string(m.verdict));
        ASSERT_NE(row, readme.end()) << m.verdict;
        EXPECT_EQ(row->second, m.meaning) << "README.md differs for " << m.verdict;
    }
    EXPECT_EQ(verdict_meaning("話し中"), "話し中（486、Q.850 17）");
    EXPECT_EQ(verdict_meaning("メモ"), "");
}
