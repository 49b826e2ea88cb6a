#pragma once

#include "data/result_rows.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The count of each verdict in a set of result rows, the one tally behind the
// window's chart and the command's summary.
class ResultSummary {
public:
    struct Count {
        std::string verdict;
        int count = 0;
    };

    void add(const ResultRow& row);
    void add(const std::vector<ResultRow>& rows);
    // Takes back a row added before (a number's earlier row, superseded by
    // a recheck); the span stays.
    void remove(const ResultRow& row);
    void clear();

    // Verdicts that occur, the known ones in their fixed order first, then
    // any other text in the order first seen.
    const std::vector<Count>& counts() const { return counts_; }
    int count_of(const std::string& verdict) const;
    int total() const { return total_; }

    // One line per verdict ("{verdict}  {count}") and a 合計 line, each
    // ending in "\n"; the counts right-aligned in one column.
    std::string table() const;

    // From the earliest start to the latest end of the rows added; nothing
    // when no row has readable times.
    std::optional<std::chrono::seconds> span() const;

private:
    std::vector<Count> counts_;
    int total_ = 0;
    std::optional<std::string> first_start_;
    std::optional<std::string> last_end_;
};

// Numbers per minute over `elapsed`, and the time the `remaining` numbers
// take at that pace (nothing before the first number is done).
struct Pace {
    double per_minute = 0.0;
    std::optional<std::chrono::seconds> left;
};
Pace pace_of(int done, std::chrono::seconds elapsed, int remaining);

// "H:MM:SS".
std::string duration_text(std::chrono::seconds duration);

// "経過時間: {H:MM:SS}\n1分あたり: {n.n} 件\n".
std::string pace_text(int done, std::chrono::seconds elapsed);

// The command's summary: "判定ごとの件数 ({file}):", the table, then the
// elapsed time and the pace of `done` numbers.
std::string summary_report(const std::string& file, const ResultSummary& summary, int done,
                           std::chrono::seconds elapsed);
