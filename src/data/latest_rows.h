#pragma once

#include "data/result_rows.h"

#include <string>
#include <unordered_map>
#include <vector>

// Each number's latest row: a recheck appends rows, and only the last one
// of a number says what the number is now. In file order of those rows.
std::vector<ResultRow> latest_rows(const std::vector<ResultRow>& rows);

// The same, by number.
std::unordered_map<std::string, ResultRow> latest_row_by_number(const std::vector<ResultRow>& rows);

// In the order of their start times (rows finish out of order on several
// lines); rows without a time keep their place after the timed ones.
void sort_by_start_time(std::vector<ResultRow>& rows);
