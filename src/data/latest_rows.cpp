#include "data/latest_rows.h"

#include <algorithm>

std::vector<ResultRow> latest_rows(const std::vector<ResultRow>& rows)
{
    std::unordered_map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < rows.size(); ++i)
        last[rows[i].number] = i;
    std::vector<ResultRow> latest;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (last[rows[i].number] == i)
            latest.push_back(rows[i]);
    return latest;
}

std::unordered_map<std::string, ResultRow> latest_row_by_number(const std::vector<ResultRow>& rows)
{
    std::unordered_map<std::string, ResultRow> latest;
    for (const ResultRow& row : rows)
        latest[row.number] = row;
    return latest;
}

void sort_by_start_time(std::vector<ResultRow>& rows)
{
    // "%Y-%m-%d %H:%M:%S" sorts as text.
    std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) {
        if (a.datetime.empty() || b.datetime.empty())
            return !a.datetime.empty() && b.datetime.empty();
        return a.datetime < b.datetime;
    });
}
